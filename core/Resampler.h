#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

// Resamples a picture to size with a separable three-lobe Lanczos filter, widened by the
// reduction factor when shrinking so every source pixel counts. Filter taps past an edge are
// dropped and the rest renormalised. Integer arithmetic throughout, so the same picture gives
// the same pixels on every thread and machine. The result is Format_RGB32; a null image when
// it cannot be allocated.
// extent is how many of source's pixels the picture spans: a reduced decode's last row or
// column may cover only part of a pixel.
QImage resampled(const QImage &source, QSizeF extent, QSize size);

// The instruction paths resampled() can take; all give the same bytes. Widest, the default, is
// the widest the build and the processor have.
enum class ResamplerPath { Plain, Sse2, Avx2, Widest };
// Every later resampled(), on any thread, takes path (for comparing them); false, and nothing
// changed, when the build or the processor lacks it.
bool setResamplerPath(ResamplerPath path);
// What resampled() allocates besides its result when it makes size from a picture of
// pictureBytes, for the memory budget: the box-reduced copy, the filter's taps both ways and
// its row planes. A bound, not a measurement.
qint64 resampleBytes(qint64 pictureBytes, QSize size);
