// The driver's one global state record and the static objects beside it.
// The driver is a single static object: nothing here is allocated, and
// nothing is torn down before the audio server's process ends.
//
// Threads: the IO threads read this state without a lock (the anchor and
// the ring's end are atomics, the ring's words are read whole); everything
// else here is written under stateMutex or before any IO.
#pragma once

#include <atomic>
#include <cstddef>

#include "PlugInFacts.h"
#include "Platform.h"

namespace qv {

constexpr SInt64 kRingFrameCount = qvfacts::kRingFrames;

struct DriverState {
    // Kept from Initialize and never called: the driver publishes fixed
    // objects and has nothing to tell the host.
    AudioServerPlugInHostRef hostInterface;
    // Loaded once per process by LoadDeviceNames; never released.
    CFStringRef microphoneName;
    // Host clock ticks per frame at the devices' rate; written by Initialize before
    // any IO and read without a lock afterwards.
    Float64 hostTicksPerFrame;
    CFStringRef feedName;
    // Open IO runs per device; only under stateMutex.
    UInt32 microphoneIOCount;
    UInt32 feedIOCount;
    // The clock's origin. Stored only by StartIO from idle, under
    // stateMutex; loaded by the IO threads' GetZeroTimeStamp without it, so
    // that a real-time IO thread never waits for a thread that holds the
    // lock (release store, acquire load; DeviceClock.cpp).
    std::atomic<UInt64> anchorHostTime;
    // The loop from the Feed device to the microphone device. Each word is
    // one frame, two interleaved Float32 channels moved as 8 bytes, so that
    // a frame can be copied with one atomic access.
    alignas(64) UInt64 LoopbackRing[kRingFrameCount];
    // One past the newest frame written since the ring was last cleared.
    std::atomic<SInt64> ringWriteEnd;
};

static_assert(sizeof(UInt64) == 2 * sizeof(Float32), "a ring word holds exactly one frame");
static_assert(sizeof(DriverState::LoopbackRing) == kRingFrameCount * sizeof(UInt64));
static_assert(std::atomic<SInt64>::is_always_lock_free);
static_assert(std::atomic<UInt64>::is_always_lock_free, "the IO threads' anchor load must not take a lock");

// Zero-initialised at load.
extern DriverState driverState;
// The driver's only lock; statically initialised, never destroyed. Guards
// the two IO counts, and makes StartIO's store of anchorHostTime and reset
// of the ring one step with the counts' change. Never taken on an IO thread.
extern pthread_mutex_t stateMutex;
// The reference count; changed only by atomic read-modify-write.
extern std::atomic<UInt32> refCount;
// The table of the 22 operations, and the pointer to it whose address is
// the driver reference handed to the audio server.
extern AudioServerPlugInDriverInterface driverInterface;
extern AudioServerPlugInDriverInterface* driverRef;

inline bool isOwnDriver(const void* driver) {
    return driver == static_cast<const void*>(&driverRef);
}

inline AudioServerPlugInDriverRef ownDriverRef() { return &driverRef; }

}  // namespace qv
