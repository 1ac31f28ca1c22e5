// The IO of one started device, cycle by cycle, as the audio server's IO
// thread for that device performs it. Not thread-aware: the engine decides
// which thread runs a device's cycles and when.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <chrono>
#include <limits>
#include <cstdint>
#include <vector>

#include "io/DeviceTimeline.h"
#include "io/IOClient.h"

namespace halhost {

// The channels of a stream in the one format the host moves, packed
// interleaved 32-bit float, as every device of ours has it; throws
// std::runtime_error naming the stream for any other format.
uint32_t interleavedFloatChannels(const AudioStreamBasicDescription& format, AudioObjectID stream);

// What the host learns from a device's properties before it starts IO.
struct DeviceIOFacts {
    AudioObjectID inputStream = kAudioObjectUnknown;
    AudioObjectID outputStream = kAudioObjectUnknown;
    uint32_t channels = 0;
    uint32_t inputSafetyOffset = 0;
    uint32_t outputSafetyOffset = 0;
    Float64 nominalSampleRate = 0;
    // The IO operations the device said it performs, in the order they run.
    std::vector<UInt32> operations;
};

// What a device's IO measured over its run.
struct DeviceIOStats {
    // Time spent inside the plug-in's IO calls, on the wall clock: measured
    // on one cycle in 256 (the whole of its calls) and scaled to all.
    std::chrono::nanoseconds timeInPlugIn{0};
    // False for an engine that does not make the plug-in's calls itself (the
    // system's IOProcs): then timeInPlugIn means nothing.
    bool plugInCallsTimed = true;
    uint64_t cycles = 0;
    // The first IO call that answered an error (0 while none did) and the
    // operation it was for (0 for the zero time stamp and StopIO).
    OSStatus firstError = 0;
    UInt32 firstErrorOperation = 0;
};

class DeviceIO {
public:
    // Reads the device's streams, format, safety offsets and operations;
    // throws std::runtime_error naming what the device does not answer.
    // The stamps come from `sequence`, which all devices of a loop share.
    DeviceIO(AudioServerPlugInDriverRef driver, AudioObjectID device, uint32_t bufferFrames, IOClient& client,
             IOSequence& sequence);
    // The client's cycle points into the device's own buffers.
    DeviceIO(const DeviceIO&) = delete;
    DeviceIO& operator=(const DeviceIO&) = delete;

    // StartIO, then the first zero time stamp and the first buffer boundary
    // at or after the current host time.
    void startIO();
    void stopIO();

    // One IO cycle at the next boundary: zero time stamp, the input
    // operations, the client, the output operations. Returns the client's
    // answer.
    bool runCycle();

    // Moves the next cycle to the first boundary at or after hostTime (the
    // IO thread was away, as after a jump of the virtual clock).
    void resumeAt(uint64_t hostTime);

    uint64_t nextCycleHostTime() const { return nextCycleHostTime_; }
    Float64 nextCycleSampleTime() const { return nextCycle_; }
    Float64 hostTicksPerFrame() const { return timeline_.hostTicksPerFrame(); }
    AudioObjectID device() const { return device_; }
    const DeviceIOFacts& facts() const { return facts_; }
    uint32_t bufferFrames() const { return bufferFrames_; }

    // Read only by the thread that runs the cycles, or after it stopped.
    DeviceIOStats stats() const;

private:
    template <bool timedCycle>
    bool runCycle();
    void runOperations(const std::vector<UInt32>& operations, AudioObjectID stream, float* buffer,
                       const AudioServerPlugInIOCycleInfo& info);
    void note(OSStatus status, UInt32 operation);
    // True when the device's timeline moved.
    bool learnZeroTimeStamp();

    AudioServerPlugInDriverRef driver_;
    AudioObjectID device_;
    uint32_t bufferFrames_;
    IOClient& client_;
    IOSequence& sequence_;
    DeviceIOFacts facts_;
    DeviceTimeline timeline_;
    Float64 nextCycle_ = 0;
    // Of nextCycle_ on the timeline, kept: the engine asks for it often.
    uint64_t nextCycleHostTime_ = 0;
    uint64_t cycleCounter_ = 0;
    // The last cycle's boundary and its host time, on the timeline as it is
    // (NaN once the timeline moved).
    Float64 lastBoundary_ = std::numeric_limits<Float64>::quiet_NaN();
    uint64_t lastBoundaryHostTime_ = 0;
    // What the plug-in is told of the cycle, kept from cycle to cycle.
    AudioServerPlugInIOCycleInfo cycleInfo_{};
    // What the client is told of it, likewise.
    IOCycle clientCycle_;
    // facts_.operations of each side, in order; empty for a side without a
    // stream.
    std::vector<UInt32> inputOperations_;
    std::vector<UInt32> outputOperations_;
    // Sized for the sides the device has a stream for.
    std::vector<float> inputBuffer_;
    std::vector<float> outputBuffer_;
    std::chrono::nanoseconds timeInPlugIn_{0};
    uint64_t timedCycles_ = 0;
    OSStatus firstIOError_ = kAudioHardwareNoError;
    UInt32 firstIOErrorOperation_ = 0;
};

}  // namespace halhost
