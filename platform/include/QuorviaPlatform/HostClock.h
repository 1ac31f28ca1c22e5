// Control of the stand-in host clock. Not part of the Mac platform: tests and
// the HAL host's virtual clock use it to pin the current host time and the
// timebase so that clock arithmetic can be checked to the tick, and hours of
// audio can run in seconds. Every call is lock-free and may be made from any
// thread while other threads read the clock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// From now on mach_absolute_time() answers exactly hostTime until the clock
// is pinned again, advanced or released. UINT64_MAX is reserved and pins
// UINT64_MAX - 1; advancing saturates there too.
void QVHostClockPin(uint64_t hostTime);
// Moves a pinned clock forward by ticks (a released clock is pinned at its
// current reading first).
void QVHostClockAdvance(uint64_t ticks);
// Returns mach_absolute_time() to the monotonic system clock.
void QVHostClockRelease(void);
// The factors mach_timebase_info() reports; 1/1 until changed. Both must be
// non-zero; a zero is ignored.
void QVHostClockSetTimebase(uint32_t numer, uint32_t denom);

#ifdef __cplusplus
}
#endif
