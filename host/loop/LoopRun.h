// One loop through the plug-in, as a Mac would run it: the microphone device
// starts first (a call application already listening), then the Feed device;
// the input is played into the Feed device and the microphone recorded until
// the whole input has come back; then both stop.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "loop/LoopDevices.h"
#include "sound/FrameSink.h"
#include "sound/FrameSource.h"
#include "io/IOEngine.h"
#include "loop/LoopVerifier.h"

namespace halhost {

struct LoopProgress {
    uint64_t framesRecorded = 0;
    uint64_t framesExpected = 0;
    uint64_t lateCycles = 0;
};

struct LoopOptions {
    ClockKind clock = ClockKind::real;
    uint32_t bufferFrames = 512;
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
    uint64_t inputFrames = 0;
    uint64_t framesPlayed = 0;
    uint64_t framesRecorded = 0;
    // Where input frame 0 must lie in the recording for every frame to come
    // out at the sample time it was played at.
    std::optional<int64_t> expectedOffset;
    // Sample time at which input frame 0 was played.
    std::optional<Float64> firstPlayedSampleTime;
    // From the Feed cycle that took a frame to the microphone cycle that
    // gave it back; expected: two buffers plus both safety offsets.
    std::optional<Float64> latencyFrames;
    Float64 expectedLatencyFrames = 0;
    Float64 sampleRate = 0;
    uint64_t lateCycles = 0;
    double wallSeconds = 0;
    // None when the plug-in's calls were not the host's to time.
    std::optional<double> secondsInPlugIn;
    // Errors of the plug-in's IO calls or of the source and the recording.
    std::string error;

    bool matches() const;
};

LoopResult runLoop(const LoopDevices& devices, FrameSource& input, FrameSource& reference, FrameSink* recording,
                   const LoopOptions& options);

// The same loop, clients, checks and result on an engine of the caller's
// (the system's IOProcs): options.clock and startAtSample do not apply. The
// engine has no device running when it returns.
LoopResult runLoopOn(IOEngine& engine, AudioObjectID microphone, AudioObjectID feed, FrameSource& input,
                     FrameSource& reference, FrameSink* recording, const LoopOptions& options);

}  // namespace halhost
