#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Encodes the top-left width x height pixels of image as a JPEG (quality 1..100, baseline
// with optimised Huffman tables or progressive, 4:2:0, no metadata). Pixels outside image
// are white. Throws Failure (source "DCSavetoJPEG") on bad arguments or encoder errors.
QByteArray encodeJpeg(const QImage &image, int width, int height, int quality, bool progressive);

// The thumbnail writer: encodes as above and saves the result at path atomically.
// progressive is -1 (true) or 0. Returns 0; every failure is thrown as a Failure.
qint16 DCSavetoJPEG(const QImage &surface, qint32 width, qint32 height, const QString &path, quint8 quality,
                    qint32 progressive);
