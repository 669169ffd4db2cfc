#pragma once

// Internal to core/jpeg/: the decoder and the requantiser read DC scans through this.

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace JpegDecoder {

// A progressive file may hold any number of scans and every one is a pass over the whole
// picture; real encoders use about ten. Beyond this the file is hostile or broken.
constexpr int MaxScans = 500;

// A progressive JPEG reduced to 1/8 shows every block as its DC term alone, so the picture can
// be made from the DC scans without holding any other coefficient: one value per block is all
// the memory it takes. Subsampled chroma is upsampled from its blocks' DC terms (triangle
// filter); full-resolution components give exactly what libjpeg's 1/8 decode gives.
//
// header is libjpeg's view of the same stream after jpeg_read_header. The result is RGB32 of
// ceil(width / 8) x ceil(height / 8) pixels, before any colour profile. Returns nothing for
// whatever it leaves to libjpeg: a colour space other than grey, RGB or YCbCr, arithmetic
// coding, a damaged or cut-short stream, a DC not refined to its last bit, tables redefined
// between scans.
std::optional<QImage> decodeDcScans(const QByteArray &bytes, const jpeg_decompress_struct &header);

// Whether decodeDcScans takes on a picture of this header at all (it may still give up on
// the data), and the bytes it holds at most besides its result.
bool handlesDcScans(const jpeg_decompress_struct &header);

// The same picture from the DC terms of coefficients libjpeg has read
// (jpeg_read_coefficients), kept before any of them was changed: per component,
// width_in_blocks values a row, height_in_blocks rows. Nothing for a layout it does not
// handle.
using DcPlane = std::vector<JCOEF>;
std::optional<QImage> dcImage(const jpeg_decompress_struct &header, const std::vector<DcPlane> &planes);
qint64 dcScansBytes(const jpeg_decompress_struct &header);

} // namespace JpegDecoder
