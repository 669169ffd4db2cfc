#pragma once

#include "core/StagedFile.h"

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

// Stages an encoded thumbnail beside path (on a worker) to be published in list order;
// failures carry the writer's source.
FileOps::StagedFile stageJpeg(const QString &path, const QByteArray &jpeg,
                              FileOps::Durability durability = FileOps::Durability::InFile);
