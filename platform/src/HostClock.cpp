// The host clock: CLOCK_MONOTONIC in nanoseconds with a 1/1 timebase, which
// tests and the HAL host may pin to an exact reading and give another
// timebase. Readers run on realtime threads, so every call is one or two
// lock-free atomic operations and allocates nothing.

#include <QuorviaPlatform/HostClock.h>
#include <mach/mach_time.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace {

// The pinned reading, or kReleased while the clock follows the system. One
// word, so that a reader never sees a flag and a reading that disagree.
// Pinning at the very last tick is not possible; UINT64_MAX nanoseconds are
// some 584 years of uptime.
constexpr uint64_t kReleased = UINT64_MAX;
std::atomic<uint64_t> pinnedTime{kReleased};

// numer in the high half, denom in the low half, so the pair changes at once.
std::atomic<uint64_t> timebase{(uint64_t{1} << 32) | 1};

static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t notReleased(uint64_t hostTime) { return hostTime == kReleased ? kReleased - 1 : hostTime; }

}  // namespace

extern "C" {

// Every access below is relaxed: the clock's words are self-contained values
// that publish no other memory. A thread that must see a pin made by another
// thread synchronises with it by other means (a join, a lock, a queue), and
// that ordering carries the pin along.

uint64_t mach_absolute_time(void) {
    const uint64_t pinned = pinnedTime.load(std::memory_order_relaxed);
    return pinned != kReleased ? pinned : monotonicNanoseconds();
}

kern_return_t mach_timebase_info(mach_timebase_info_t info) {
    if (info == nullptr) return KERN_INVALID_ARGUMENT;
    const uint64_t packed = timebase.load(std::memory_order_relaxed);
    info->numer = static_cast<uint32_t>(packed >> 32);
    info->denom = static_cast<uint32_t>(packed);
    return KERN_SUCCESS;
}

void QVHostClockPin(uint64_t hostTime) {
    pinnedTime.store(notReleased(hostTime), std::memory_order_relaxed);
}

void QVHostClockAdvance(uint64_t ticks) {
    uint64_t current = pinnedTime.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        const uint64_t base = current != kReleased ? current : monotonicNanoseconds();
        // Saturates rather than wrapping back to the past.
        next = notReleased(base > kReleased - ticks ? kReleased : base + ticks);
    } while (!pinnedTime.compare_exchange_weak(current, next, std::memory_order_relaxed));
}

void QVHostClockRelease(void) { pinnedTime.store(kReleased, std::memory_order_relaxed); }

void QVHostClockSetTimebase(uint32_t numer, uint32_t denom) {
    if (numer == 0 || denom == 0) return;
    timebase.store((uint64_t{numer} << 32) | denom, std::memory_order_relaxed);
}

}  // extern "C"
