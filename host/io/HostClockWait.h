// Absolute waits on the host clock, one implementation per platform: a Mac
// waits on mach_absolute_time's own clock; elsewhere the stand-in host clock
// is CLOCK_MONOTONIC scaled by its timebase.
#pragma once

#include <cstdint>

namespace halhost {

// Returns at or after the host time; a deadline already past returns at
// once, so a late wake-up delays one cycle and never the ones after it.
void sleepUntilHostTime(uint64_t hostTime);

// Gives the real clock back where a test or the virtual clock pinned the
// stand-in's; a Mac's host clock cannot be pinned.
void useRealHostClock();

}  // namespace halhost
