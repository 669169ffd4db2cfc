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
inline constexpr qint64 DefaultMemoryBudget = 768LL * 1024 * 1024;

} // namespace Limits
