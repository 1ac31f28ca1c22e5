// The driver's one global state record and the static objects beside it.
// The driver is a single static object: nothing here is allocated, and
// nothing is torn down before the audio server's process ends.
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
    // Host clock ticks per frame at 48000 Hz; written by Initialize before
    // any IO and read without a lock afterwards.
    Float64 hostTicksPerFrame;
    CFStringRef feedName;
    // Open IO runs per device and the clock's origin; only under stateMutex.
    UInt32 microphoneIOCount;
    UInt32 feedIOCount;
    UInt64 anchorHostTime;
    // The loop from the Feed device to the microphone device. Each word is
    // one frame, two interleaved Float32 channels moved as 8 bytes, so that
    // a frame can be copied with one atomic access.
    alignas(64) UInt64 LoopbackRing[kRingFrameCount];
    // One past the newest frame written since the ring was last cleared.
    std::atomic<SInt64> ringWriteEnd;
};

static_assert(sizeof(UInt64) == 2 * sizeof(Float32), "a ring word holds exactly one frame");
static_assert(sizeof(DriverState::LoopbackRing) == 524288);
static_assert(std::atomic<SInt64>::is_always_lock_free);

// Zero-initialised at load.
extern DriverState driverState;
// The driver's only lock; statically initialised, never destroyed. Guards
// the two IO counts and anchorHostTime.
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
