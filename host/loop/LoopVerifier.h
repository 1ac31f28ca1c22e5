// Checks the recording against the frames as they were played, by sample
// time, as the microphone's cycles arrive: the host knows at which sample
// time it played each input frame and to which sample time each recorded
// frame belongs, so nothing is found by searching and a lost first frame
// shifts nothing.
//
// Every input frame falls in one class, decided from the sequence stamps
// around the two devices' IO calls (io/IOClient.h), never from timing:
// - exact: it came back bit for bit. Required when the Feed's write of it
//   had ended before the microphone's read began.
// - lost: it came back silent, and the machine, not the plug-in, is why:
//   the Feed's write began after the microphone's read had ended (the Feed
//   was late), or the microphone read so late that the Feed had moved a
//   ring's length (qvfacts::kRingFrames) past it. Where the write and the read
//   overlapped, exact and silent are both right.
// - wrong: anything else, the plug-in's fault.
// Recorded frames at sample times where no input frame was played must be
// silent. A frame whose Feed facts are not known yet (the Feed's thread is
// behind) waits, with its recording kept, until they are.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/IOClient.h"
#include "loop/PlayedFrames.h"
#include "loop/SpanRule.h"

namespace halhost {

struct WrongFrame {
    uint64_t inputFrame = 0;
    int64_t sampleTime = 0;
    std::array<float, 2> played{};
    std::array<float, 2> recorded{};
};

struct LoopVerdict {
    uint64_t recordedFrames = 0;
    std::optional<int64_t> firstRecordedSampleTime;
    // Input frames, by class.
    uint64_t exact = 0;
    // Silent because the Feed wrote them after the microphone had read them;
    // of those, how many had a write and a read that overlapped.
    uint64_t lostToLateFeed = 0;
    uint64_t lostRacing = 0;
    // Silent (or mixed with the frames that replaced them) because the
    // microphone read after the Feed had moved a ring's length past them.
    uint64_t lostToLateMicrophone = 0;
    uint64_t wrong = 0;
    std::optional<WrongFrame> firstWrong;
    // Recorded frames where nothing of the input was played: silent ones,
    // and sounding ones (the plug-in's fault).
    uint64_t silentOutside = 0;
    uint64_t soundingOutside = 0;
    std::optional<int64_t> firstSoundingOutside;
    // From the Feed cycle that took the first exact frame to the microphone
    // cycle that gave it back.
    std::optional<Float64> latencyFrames;

    uint64_t lost() const { return lostToLateFeed + lostToLateMicrophone; }
    uint64_t checked() const { return exact + lost() + wrong; }
};

class LoopVerifier {
public:
    // `played` is null when nothing is played: every recorded frame must
    // then be silent. Recorded frames waiting for the Feed's facts are kept
    // up to `waitCapacity` frames.
    LoopVerifier(PlayedFrames* played, size_t waitCapacity, uint32_t bufferFrames);
    ~LoopVerifier();

    // The microphone's IO thread: one cycle's recording.
    void check(const IOCycle& cycle);
    // No recorded frame is waiting.
    bool settled() const;
    // Set when a recording had to wait longer than the room kept for it.
    const std::string& error() const { return error_; }

    // After both devices stopped: decides what still waits, the Feed's
    // facts being final (a write whose end is unknown overlapped the read).
    LoopVerdict finish();

private:
    struct Read;
    struct Waiting;
    struct Span;
    // The common case at a glance: the read lies within the input frames of
    // one played cycle, written before the read began and not reached by a
    // write a ring later, and came back bit for bit; one comparison decides
    // it. False, with nothing counted, for anything else (classify() then
    // finds the spans, and the wrong frame).
    bool checkInOnePiece(const IOCycle& read);
    // Counts `count` input frames as exact when they came back bit for bit
    // (the first such span gives the latency); false, with nothing counted,
    // otherwise.
    bool countIfExact(const float* recorded, const float* played, uint32_t count, Float64 latency);
    // Moves cursor_ past the played cycles that end at or before the sample
    // time.
    void passCyclesBefore(int64_t sampleTime, uint64_t added);
    // Finds the spans of the read's frames from the first on, and checks
    // each under its rule (loop/SpanRule.h); returns how many frames it
    // could decide.
    uint32_t classify(const Read& read, const float* frames, bool final);
    void checkSpan(SpanRule rule, const Span& span);
    // Recorded frames at sample times where no input frame was played.
    void outside(const float* recorded, int64_t sampleTime, uint32_t count);
    void drain(bool final);
    void keep(const Read& read, const float* frames, uint32_t from);

    PlayedFrames* played_;
    uint64_t cursor_ = 0;      // first cycle that may still cover a frame to check
    uint64_t wrapCursor_ = 0;  // first cycle that may cover a frame a ring later
    std::unique_ptr<Waiting> waiting_;
    std::string error_;
    LoopVerdict verdict_;
};

}  // namespace halhost
