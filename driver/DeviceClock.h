// The shared device clock's fixed numbers, for the clock itself and for the
// properties that describe it to the host.
#pragma once

#include "Platform.h"

namespace qv {

// Frames between two zero time stamps. Both devices publish this number as
// their zero time-stamp period; it must be the one the clock counts in.
constexpr UInt32 kZeroTimeStampPeriod = 16384;

// The seed never changes: the clock re-anchors only when IO begins from
// idle, and then the host starts following the time stamps afresh anyway.
constexpr UInt64 kZeroTimeStampSeed = 1;

}  // namespace qv
