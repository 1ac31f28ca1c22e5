// Checks the recording against the input frame by frame as it arrives, so
// that a loop of any length is verified without keeping either in memory.
//
// The input is found in the recording by its first sounding frame: all
// recorded frames before it must be silent, then every recorded frame must
// equal the input's frame bit for bit, and after the input's end the
// recording must be silent again.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/FrameSource.h"

namespace halhost {

struct LoopVerdict {
    uint64_t recordedFrames = 0;
    // Silent frames at the start of the recording.
    uint64_t silenceBefore = 0;
    // Recording frame at which input frame 0 lies; absent while no sound
    // arrived.
    std::optional<int64_t> offset;
    // Input frames compared with the recording, and how many differed (a
    // frame missing from the recording counts as differing).
    uint64_t framesCompared = 0;
    uint64_t framesDiffering = 0;
    std::optional<uint64_t> firstDifferingInputFrame;
    // Sounding frames after the input's end.
    uint64_t noiseAfter = 0;
    // The cycle that delivered the input's first sounding frame, and that
    // frame's index in the input.
    std::optional<Float64> arrivalCycle;
    uint64_t firstSoundingInputFrame = 0;
    bool inputSilent = false;

    bool bitExact() const { return offset && framesDiffering == 0 && noiseAfter == 0; }
};

class LoopVerifier {
public:
    // `reference` gives the input again, from its start.
    explicit LoopVerifier(FrameSource& reference);

    // Frames of one microphone cycle, in recording order.
    void check(const float* interleaved, size_t frames, Float64 cycleSampleTime);
    // Ends the check: input frames never recorded count as differing.
    LoopVerdict finish();

private:
    bool nextReferenceFrame(uint64_t& frame);
    // Passes the frames that equal the rest of the current reference block,
    // all or none; the count passed is left in lastSpan_.
    bool checkSpanEqual(const float* interleaved, size_t frames);

    FrameSource& reference_;
    std::vector<float> block_;
    size_t blockFrames_ = 0;
    size_t blockNext_ = 0;
    uint64_t referenceRead_ = 0;
    bool referenceDone_ = false;
    size_t lastSpan_ = 0;
    LoopVerdict verdict_;
};

}  // namespace halhost
