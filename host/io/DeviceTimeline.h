// A device's timeline as the host learns it: the latest zero time stamp the
// device reported and the host ticks a frame lasts, from which every buffer
// boundary gets its host time.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstdint>

namespace halhost {

class DeviceTimeline {
public:
    DeviceTimeline(Float64 hostTicksPerFrame) : hostTicksPerFrame_(hostTicksPerFrame) {}

    // Takes the zero time stamp the device reported this cycle.
    void learn(Float64 zeroSampleTime, uint64_t zeroHostTime);

    // Host time at which sample time t begins, rounded up so that a thread
    // woken at it never runs the cycle early.
    uint64_t hostTimeOf(Float64 sampleTime) const;
    // The first boundary (a multiple of bufferFrames) that begins at or after
    // hostTime.
    Float64 firstBoundaryAtOrAfter(uint64_t hostTime, uint32_t bufferFrames) const;

    Float64 hostTicksPerFrame() const { return hostTicksPerFrame_; }

private:
    Float64 hostTicksPerFrame_;
    Float64 zeroSampleTime_ = 0;
    uint64_t zeroHostTime_ = 0;
};

}  // namespace halhost
