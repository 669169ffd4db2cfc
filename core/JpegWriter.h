#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Encodes the top-left width x height pixels of image as a JPEG (quality 1..100, baseline
// with optimised Huffman tables or progressive, 4:2:0, no metadata). Pixels outside image
// are white. Throws Failure (source "DCSavetoJPEG") on bad arguments or encoder errors.
QByteArray encodeJpeg(const QImage &image, int width, int height, int quality, bool progressive);

// Saves an encoded thumbnail at path atomically; failures carry the writer's source. The
// thumbnail writer is these two steps, done apart: encoding on a worker, saving in list order.
void saveJpeg(const QString &path, const QByteArray &jpeg);
