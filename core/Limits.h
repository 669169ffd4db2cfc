#pragma once

#include <QtGlobal>

// The bounds every picture and every run keeps to.
namespace Limits {

// No side of a picture that is read, drawn or written may exceed this (what a JPEG can hold).
inline constexpr int MaxSide = 65500;
// The most bytes one decoded or drawn image may take.
inline constexpr qint64 MaxImageBytes = 512LL * 1024 * 1024;
// Upper bound for everything one decode holds, unless the caller gives its own.
inline constexpr qint64 MaxDecodeBytes = 2 * MaxImageBytes;
// Until a JPEG decode knows its own needs (from the header), libjpeg may hold only this much:
// the header's tables and markers.
inline constexpr long HeaderLibjpegBytes = 16L * 1024 * 1024;
// The writer's optimised and progressive output buffers every coefficient of the picture;
// past this a huge request fails inside libjpeg rather than taking the machine's memory.
inline constexpr long MaxEncoderLibjpegBytes = 1024L * 1024 * 1024;
// How many bytes the entries a run works on may hold at once, unless the run is told otherwise.
//
// The budget is only as good as the figures it adds up. Each lives beside the allocations it
// predicts; whoever changes one of those allocations changes the figure named here:
// - entryBytes() (EntryWork): an entry's whole share, the sum below; guessEntryBytes() is the
//   same from the start of the file, for the scheduler's guess before the entry is taken;
// - surfaceBytes() (EntryWork): the working image and the preview once drawn;
// - encodeBytes() (JpegWriter): the encoder's coefficients and its growing output and copy;
// - SourceImage::decodeBytes(): one decode; for a BMP the reduced picture, a chunk of stored
//   rows, the row sums and the 16-bit table, for other readers the picture and its copy;
//   for a JPEG JpegDecoder::decodeJpegBytes(): the decoded picture and its turned copy, plus
//   dcScansBytes() (JpegDcScans: the DC reader's blocks and planes) when that reader decodes,
//   or else libjpegBytes() (JpegDecoder: libjpeg's coefficients and sample rows, held to it
//   with max_memory_to_use) and the stream kept without the scans a reduced decode skips;
// - SourceImage::requantizeBytes() / transcodeBytes() (JpegRequantizer): the keep-size path,
//   coefficientBytes() (libjpeg's coefficient arrays, again its cap), the kept DC terms and
//   their 1/8 picture, dcScansBytes() and requantizedOutputBytes() (the re-encoded stream);
// - heldBytes() (EntryWork): the pictures the run keeps of an entry it has taken, as measured;
// - the file itself: SourceImage::fileSize(), and once more for a JPEG copied without its
//   position (entryBytesBesidesDecode(), SourceImage::stageCopyWithoutLocation());
// - resampleBytes() (Resampler): the box-reduced copy, the taps and the row planes while the
//   working image is drawn from the decode;
inline constexpr qint64 DefaultMemoryBudget = 768LL * 1024 * 1024;

// The most of a photo's start read to find whether it holds a position: its segments before
// the first scan (EXIF and XMP lie there), read in parts that grow to this.
inline constexpr qint64 MaxLocationScanBytes = 16LL * 1024 * 1024;

// The largest old page read back to carry over what the user wrote into it: above any page the
// program writes for a full list of the longest names.
inline constexpr qint64 MaxOldPageBytes = 64LL * 1024 * 1024;

} // namespace Limits
