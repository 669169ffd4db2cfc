#pragma once

#include "FileOps.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Encodes the top-left width x height pixels of image as a JPEG (quality 1..100, baseline
// with optimised Huffman tables or progressive, 4:2:0, no metadata). Pixels outside image
// are white. Throws Failure (source "DCSavetoJPEG") on bad arguments or encoder errors.
QByteArray encodeJpeg(const QImage &image, int width, int height, int quality, bool progressive);
// The most encodeJpeg holds for a picture of width x height besides its input: every
// coefficient (optimised tables and progressive scans need two passes), the growing output
// and its copy.
qint64 encodeBytes(int width, int height);

// The source every failure of the writer carries.
QString writerSource();

// Saves an encoded thumbnail at path atomically; failures carry the writer's source.
void saveJpeg(const QString &path, const QByteArray &jpeg);
// The same save in two steps: written beside path now (on a worker), published in list order.
FileOps::StagedFile stageJpeg(const QString &path, const QByteArray &jpeg);
