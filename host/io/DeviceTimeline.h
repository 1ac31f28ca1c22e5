// A device's timeline as the host learns it: the latest zero time stamp the
// device reported and the host ticks a frame lasts, from which every buffer
// boundary gets its host time.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cmath>
#include <cstdint>

namespace halhost {

class DeviceTimeline {
public:
    DeviceTimeline(Float64 hostTicksPerFrame) : hostTicksPerFrame_(hostTicksPerFrame) {}

    // Takes the zero time stamp the device reported this cycle; true when
    // it differs from the one before, so that host times worked out before
    // may have changed.
    bool learn(Float64 zeroSampleTime, uint64_t zeroHostTime) {
        const bool moved = zeroSampleTime != zeroSampleTime_ || zeroHostTime != zeroHostTime_;
        // Stored only when they differ: the host times worked out from them
        // then wait on the comparison, which the processor predicts, and
        // not on the device's answer (a chain from one cycle through the
        // plug-in's clock arithmetic into the next cycle's host times, which
        // no processor can overlap).
        if (moved) {
            zeroSampleTime_ = zeroSampleTime;
            zeroHostTime_ = zeroHostTime;
        }
        return moved;
    }

    // Host time at which sample time t begins, rounded up so that a thread
    // woken at it never runs the cycle early. Inline, and rounded by hand in
    // the common case: a device's cycle asks for three or four of these, and
    // a call into the maths library for each cost more than the rest of the
    // arithmetic.
    uint64_t hostTimeOf(Float64 sampleTime) const {
        const Float64 exact = (sampleTime - zeroSampleTime_) * hostTicksPerFrame_;
        // The common case, a time after the zero time stamp that a 64-bit
        // integer truncates exactly, without a branch to round.
        // Signed conversions: x86-64 has single instructions for those, and
        // the range makes them exact.
        if (exact > 0 && exact < 0x1p52) {
            const auto whole = static_cast<int64_t>(exact);
            return zeroHostTime_ + static_cast<uint64_t>(whole) + static_cast<uint64_t>(static_cast<Float64>(whole) < exact);
        }
        const Float64 ticks = std::ceil(exact);
        if (ticks <= 0) {
            const Float64 back = -ticks;
            return back >= static_cast<Float64>(zeroHostTime_) ? 0 : zeroHostTime_ - static_cast<uint64_t>(back);
        }
        return zeroHostTime_ + static_cast<uint64_t>(ticks);
    }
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
