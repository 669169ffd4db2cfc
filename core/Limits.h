#pragma once

#include <QtGlobal>

// The bounds every picture and every run keeps to.
namespace Limits {

// No side of a picture that is read, drawn or written may exceed this (what a JPEG can hold).
inline constexpr int MaxSide = 65500;
// The most bytes one decoded or drawn image may take.
inline constexpr qint64 MaxImageBytes = 512LL * 1024 * 1024;
// How many bytes the entries a run works on may hold at once, unless the run is told otherwise.
inline constexpr qint64 DefaultMemoryBudget = 768LL * 1024 * 1024;

// The largest old page read back to carry over what the user wrote into it: above any page the
// program writes for a full list of the longest names.
inline constexpr qint64 MaxOldPageBytes = 64LL * 1024 * 1024;

} // namespace Limits
