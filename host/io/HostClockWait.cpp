/*
 * Blocks the calling thread until an absolute host tick count, so an interrupted wait is repeated
 * with the same deadline.
 */
#include "io/HostClockWait.h"

#include <mach/mach_time.h>

#ifndef __APPLE__
#include <QuorviaPlatform/HostClock.h>
#include <time.h>

#include <cerrno>
#endif

namespace halhost {

#ifdef __APPLE__

void sleepUntilHostTime(uint64_t hostTime) {
    // Interrupted waits are taken up again until the deadline.
    while (mach_wait_until(hostTime) != KERN_SUCCESS && mach_absolute_time() < hostTime) {
    }
}

void useRealHostClock() {}

#else

void sleepUntilHostTime(uint64_t hostTime) {
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    // The product is 128 bits wide because ticks times numer can pass 64; 2500000000 ns then
    // splits into 2 s and 500000000 ns.
    const unsigned __int128 nanoseconds = static_cast<unsigned __int128>(hostTime) * timebase.numer / timebase.denom;
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    // The error is the return value, not errno; any result but EINTR ends the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void useRealHostClock() { QVHostClockRelease(); }

#endif

}  // namespace halhost
