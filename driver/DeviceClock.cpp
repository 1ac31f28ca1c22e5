// The one software clock both devices share, and the IO runs that anchor it.
// Sample time 0 is the host time at which the first IO run of either device
// began; from there the clock counts the devices' rate in frames a second
// of host time, so the Feed device's output sample time t and the
// microphone device's input sample time t name the same frame.
//
// Threads: StartIO and StopIO come from any thread of ordinary priority and
// take stateMutex. The IO-thread calls here (GetZeroTimeStamp,
// WillDoIOOperation, Begin/EndIOOperation) take no lock and allocate
// nothing: a real-time thread that waited for a preempted lock holder would
// end its cycle late, and a late cycle is a gap the listener hears.

#include "DeviceClock.h"

#include <limits>

#include "Codes.h"
#include "DriverState.h"
#include "LoopbackRing.h"
#include "Operations.h"

namespace qv {
namespace {

// stateMutex for one scope. Never held across a call into the host, and it
// is the driver's only lock, so no lock order arises.
class StateLock {
public:
    StateLock() { pthread_mutex_lock(&stateMutex); }
    ~StateLock() { pthread_mutex_unlock(&stateMutex); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

// The open IO runs of a device; only under stateMutex.
UInt32& ioCountOf(AudioObjectID device) {
    return device == MicrophoneDevice ? driverState.microphoneIOCount : driverState.feedIOCount;
}

// The last whole period whose first frame still has a 64-bit sample time.
// Real timebases and uptimes stay centuries short of it; past it the clock
// stays at this period rather than wrap.
constexpr UInt64 kLastPeriod = std::numeric_limits<UInt64>::max() / kZeroTimeStampPeriod;
constexpr UInt64 kLastHostTime = std::numeric_limits<UInt64>::max();

}  // namespace

// Any thread.
OSStatus startIO(AudioObjectID device) {
    if (!isDevice(device)) return kAudioHardwareBadObjectError;
    StateLock lock;
    // Both counts, not only this device's: a device that starts while the
    // other runs joins the running timeline and resets nothing.
    if (driverState.microphoneIOCount == 0 && driverState.feedIOCount == 0) {
        // Release, paired with GetZeroTimeStamp's acquire load (below).
        driverState.anchorHostTime.store(mach_absolute_time(), std::memory_order_release);
        resetLoopbackRing();
    }
    ++ioCountOf(device);
    return kAudioHardwareNoError;
}

// Any thread. Resets nothing: the anchor and the ring stay until IO next
// begins from idle.
OSStatus stopIO(AudioObjectID device) {
    if (!isDevice(device)) return kAudioHardwareBadObjectError;
    StateLock lock;
    UInt32& count = ioCountOf(device);
    if (count != 0) --count;
    return kAudioHardwareNoError;
}

// The device's IO thread; no lock, no allocation. Both devices get the same
// answer: the latest zero crossing at or before now.
OSStatus zeroTimeStamp(AudioObjectID device, Float64* outSampleTime, UInt64* outHostTime,
                       UInt64* outSeed) {
    if (!isDevice(device)) return kAudioHardwareBadObjectError;
    // No lock: the anchor is the one value of StartIO's that the stamp is
    // made of, so one atomic load gives what a read under the lock gave, the
    // anchor from before or after a concurrent StartIO, whole. Acquire,
    // paired with StartIO's release store, is enough: nothing else has to be
    // seen together with it (the counts and the ring are not read here; the
    // period was fixed by Initialize before any IO).
    const UInt64 anchor = driverState.anchorHostTime.load(std::memory_order_acquire);
    const Float64 periodTicks = driverState.hostTicksPerFrame * kZeroTimeStampPeriod;
    const UInt64 now = mach_absolute_time();

    // Before Initialize the period is zero: the clock stays at its anchor.
    UInt64 periods = 0;
    if (now > anchor && periodTicks > 0) {
        const Float64 elapsed = static_cast<Float64>(now - anchor) / periodTicks;
        // kLastPeriod is exact as a Float64 (below 2^53), so every count
        // below it truncates exactly as before; at and past it (an infinite
        // quotient included) the count saturates instead of overflowing.
        periods = elapsed < static_cast<Float64>(kLastPeriod) ? static_cast<UInt64>(elapsed) : kLastPeriod;
    }
    *outSampleTime = static_cast<Float64>(periods * kZeroTimeStampPeriod);
    // The period's host time, saturated at the top of the host clock: an
    // offset at or past the room above the anchor would wrap, or (from 2^64
    // on) have no UInt64 at all. Below it the sum is exact as before: an
    // offset under the room's nearest Float64 truncates to at most the room.
    const Float64 offset = static_cast<Float64>(periods) * periodTicks;
    const UInt64 room = kLastHostTime - anchor;
    *outHostTime = offset < static_cast<Float64>(room) ? anchor + static_cast<UInt64>(offset) : kLastHostTime;
    *outSeed = kZeroTimeStampSeed;
    return kAudioHardwareNoError;
}

// The device's IO thread; no lock, no allocation. Each device performs one
// operation, in place: the microphone reads its input, the Feed device takes
// its mixed output.
OSStatus willDoIOOperation(AudioObjectID device, UInt32 operation, Boolean* outWillDo,
                           Boolean* outWillDoInPlace) {
    if (!isDevice(device)) return kAudioHardwareBadObjectError;
    const UInt32 performed = device == MicrophoneDevice ? kAudioServerPlugInIOOperationReadInput
                                                        : kAudioServerPlugInIOOperationWriteMix;
    if (outWillDo != nullptr) *outWillDo = operation == performed;
    if (outWillDoInPlace != nullptr) *outWillDoInPlace = true;
    return kAudioHardwareNoError;
}

// The device's IO thread; nothing to prepare or finish around an operation.
OSStatus beginOrEndIOOperation(AudioObjectID device) {
    return isDevice(device) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

}  // namespace qv
