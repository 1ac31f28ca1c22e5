// Frames that name their own sample time, and the IO calls a host makes with
// them, for the tests of the clock, the ring and the data path.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "DriverFacts.h"

namespace qvtest {

// One frame of the stream format: two interleaved 32-bit float channels.
struct Frame {
    Float32 left = 0;
    Float32 right = 0;

    friend bool operator==(const Frame& a, const Frame& b) {
        return std::memcmp(&a, &b, sizeof(Frame)) == 0;
    }
    friend std::ostream& operator<<(std::ostream& out, const Frame& frame) {
        return out << "{" << frame.left << ", " << frame.right << "}";
    }
};
static_assert(sizeof(Frame) == 8);

constexpr Frame kSilence{};

// The frame written for sample time t: both channels name t + 1, so no
// written frame is silence and every position shows whose frame it holds.
// Exact for t below 2^24.
inline Frame frameFor(int64_t sampleTime) {
    const auto named = static_cast<Float32>(sampleTime + 1);
    return {named, -named};
}

inline std::vector<Frame> framesFor(int64_t first, int64_t count) {
    std::vector<Frame> frames(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) frames[static_cast<size_t>(i)] = frameFor(first + i);
    return frames;
}

// The sample time a written frame names, or -1 for silence.
inline int64_t sampleTimeNamed(const Frame& frame) {
    return static_cast<int64_t>(frame.left) - 1;
}

inline uint64_t wordOf(const Frame& frame) { return std::bit_cast<uint64_t>(frame); }

inline Frame frameOf(uint64_t word) { return std::bit_cast<Frame>(word); }

// An IO cycle whose input and output sample times are both sampleTime.
inline AudioServerPlugInIOCycleInfo cycleAt(Float64 sampleTime) {
    AudioServerPlugInIOCycleInfo cycle{};
    cycle.mInputTime.mSampleTime = sampleTime;
    cycle.mOutputTime.mSampleTime = sampleTime;
    return cycle;
}

// The Feed device's 'rite' of frames at output sample time s, as the host
// calls it through the table.
inline OSStatus writeFeedFrames(AudioServerPlugInDriverRef driver, Float64 sampleTime,
                                std::vector<Frame> frames) {
    const auto cycle = cycleAt(sampleTime);
    return (*driver)->DoIOOperation(driver, kFeed, kFeedStream, 0, kAudioServerPlugInIOOperationWriteMix,
                                    static_cast<UInt32>(frames.size()), &cycle, frames.data(),
                                    nullptr);
}

// The microphone device's 'read' of count frames at input sample time s.
inline std::vector<Frame> readMicrophoneFrames(AudioServerPlugInDriverRef driver,
                                               Float64 sampleTime, size_t count,
                                               OSStatus* status = nullptr) {
    // Garbage rather than zeros, so that the read's own silence shows.
    std::vector<Frame> frames(count, Frame{-123.0f, 456.0f});
    const auto cycle = cycleAt(sampleTime);
    const OSStatus result =
        (*driver)->DoIOOperation(driver, kMicrophone, kMicrophoneStream, 0,
                                 kAudioServerPlugInIOOperationReadInput,
                                 static_cast<UInt32>(count), &cycle, frames.data(), nullptr);
    if (status != nullptr) *status = result;
    return frames;
}

}  // namespace qvtest
