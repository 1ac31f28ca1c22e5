// The host clock: monotonic ticks and the factors that turn them into
// nanoseconds. Off the Mac the ticks come from CLOCK_MONOTONIC with a 1/1
// timebase, unless a test or the host pins them (QuorviaPlatform/HostClock.h).
#pragma once

#include <stdint.h>

typedef int kern_return_t;
#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4

struct mach_timebase_info {
    uint32_t numer;
    uint32_t denom;
};
typedef struct mach_timebase_info* mach_timebase_info_t;
typedef struct mach_timebase_info mach_timebase_info_data_t;

#ifdef __cplusplus
extern "C" {
#endif

uint64_t mach_absolute_time(void);
kern_return_t mach_timebase_info(mach_timebase_info_t info);

#ifdef __cplusplus
}
static_assert(sizeof(struct mach_timebase_info) == 8);
#endif
