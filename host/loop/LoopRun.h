// One loop through the plug-in, as a Mac would run it: the microphone device
// starts first (a call application already listening), then the Feed device;
// the input is played into the Feed device and the microphone recorded until
// it has read the last played sample time and every frame is checked; then
// both stop.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "io/IOEngine.h"
#include "loop/LoopDevices.h"
#include "loop/LoopVerifier.h"
#include "sound/FrameSink.h"
#include "sound/FrameSource.h"

namespace halhost {

struct LoopProgress {
    uint64_t framesRecorded = 0;
    uint64_t framesExpected = 0;
    uint64_t lateCycles = 0;
};

struct LoopOptions {
    // The microphone's buffer size, and the Feed's (0: the same). The
    // engine runs the devices at these sizes; the check sizes its records
    // by them.
    uint32_t bufferFrames = kDefaultBufferFrames;
    uint32_t feedBufferFrames = 0;
    // False: the microphone runs alone and nothing is played.
    bool playIntoFeed = true;
    // Virtual clock only: lets this many frames pass after the microphone
    // started and before the Feed starts, to reach far sample times fast.
    Float64 startAtSample = 0;
    // Called between slices of the run, from the calling thread; answering
    // false ends the loop early (the result then carries an error).
    std::function<bool(const LoopProgress&)> progress;
};

struct LoopResult {
    LoopVerdict verdict;
    // The input's announced length (kUnknownLength for a stream).
    uint64_t inputFrames = 0;
    uint64_t framesPlayed = 0;
    uint64_t framesRecorded = 0;
    // Sample time at which input frame 0 was played.
    std::optional<Float64> firstPlayedSampleTime;
    // Expected from Feed cycle to microphone cycle: the two devices' buffers
    // plus both safety offsets. The measured one is in the verdict.
    Float64 expectedLatencyFrames = 0;
    // The buffer sizes the devices ran at.
    uint32_t microphoneBufferFrames = 0;
    uint32_t feedBufferFrames = 0;
    Float64 sampleRate = 0;
    uint64_t lateCycles = 0;
    std::chrono::nanoseconds worstLateness{0};
    double wallSeconds = 0;
    // None when the plug-in's calls were not the host's to time.
    std::optional<double> secondsInPlugIn;
    // The host's own failure: an input or recording that ended early, a
    // check that could not keep up, an interruption. No verdict then.
    std::string error;
    // An IO call the plug-in answered with an error: its fault.
    std::string ioError;
    // Whether any recorded sample sounded, and any played one.
    bool recordedSound = false;
    bool inputSounded = false;
    // Set by the caller when the recording, checked in full, could not be
    // put at OUT.
    std::string commitError;
    // Set by a caller that knows a likelier cause than the plug-in for a
    // recording silent from start to end (on macOS, a program the user has
    // not let use the microphone records silence): the report then names it
    // instead of a mismatch.
    std::string silenceCause;

    // Shorthands for loopOutcome (loop/LoopOutcome.h): every played frame
    // came back right; and the recording was silent for a known cause.
    bool matches() const;
    bool silentThroughout() const;
};

// Runs the loop on `engine`, which must have no device running; both
// devices are stopped when it returns. startAtSample needs an engine that
// can skip frames (else std::invalid_argument).
LoopResult runLoop(IOEngine& engine, const LoopDevices& devices, FrameSource& input, FrameSink* recording,
                   const LoopOptions& options);

}  // namespace halhost
