#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Encodes the top-left width x height pixels of image as a JPEG (quality 1..100, baseline
// with optimised Huffman tables or progressive, 4:2:0, no metadata). Pixels outside image
// are white. Throws Failure (source "DCSavetoJPEG") on bad arguments or encoder errors.
QByteArray encodeJpeg(const QImage &image, int width, int height, int quality, bool progressive);

// Saves an encoded thumbnail at path atomically; failures carry the writer's source.
void saveJpeg(const QString &path, const QByteArray &jpeg);

// The thumbnail writer: encodeJpeg then saveJpeg. A run does the two steps apart (encoding on
// a worker, saving in list order). progressive is -1 (true) or 0. Returns 0; every failure is
// thrown as a Failure.
qint16 DCSavetoJPEG(const QImage &surface, qint32 width, qint32 height, const QString &path, quint8 quality,
                    qint32 progressive);
