#include "loop/LoopRun.h"

#include <chrono>
#include <cmath>

#include "loop/LoopClients.h"
#include "text/FourCharCode.h"

namespace halhost {
namespace {

// How often a running loop reports progress.
constexpr std::chrono::milliseconds kProgressSlice{200};

std::string ioErrorText(const char* device, const DeviceIOStats& stats) {
    if (stats.firstError == 0) return {};
    return std::string("the ") + device + " device answered " + statusText(stats.firstError) +
           (stats.firstErrorOperation != 0 ? " to " + fourCharCode(stats.firstErrorOperation) : "");
}

}  // namespace

bool LoopResult::matches() const {
    if (!error.empty()) return false;
    if (!verdict.offset) return verdict.inputSilent && verdict.noiseAfter == 0;
    return verdict.bitExact() && expectedOffset == verdict.offset;
}

namespace {

// The loop itself, on any engine; afterMicrophoneStarted runs between the
// two starts (the virtual clock skips ahead there).
LoopResult runWith(IOEngine& engine, AudioObjectID microphoneDevice, AudioObjectID feedDevice, FrameSource& input,
                   FrameSource& reference, FrameSink* recording, const LoopOptions& options,
                   const std::function<void()>& afterMicrophoneStarted) {
    LoopResult result;
    LoopVerifier verifier(reference);
    FeedPlayer player(input);
    const uint32_t buffer = options.bufferFrames;
    // Alone, the microphone records as long as a loop of the input would.
    MicrophoneRecorder recorder(verifier, recording, options.playIntoFeed ? &player : nullptr,
                                input.length() + 3 * uint64_t{buffer});

    const auto started = std::chrono::steady_clock::now();
    const DeviceIOFacts& microphone = engine.start(microphoneDevice, recorder);
    result.expectedLatencyFrames = microphone.inputSafetyOffset;
    result.sampleRate = microphone.nominalSampleRate;
    if (afterMicrophoneStarted) afterMicrophoneStarted();
    if (options.playIntoFeed) {
        const DeviceIOFacts& feed = engine.start(feedDevice, player);
        result.expectedLatencyFrames += feed.outputSafetyOffset + 2.0 * buffer;
    }

    LoopProgress progress;
    progress.framesExpected = input.length() + 2 * uint64_t{buffer};
    bool interrupted = false;
    while (!interrupted && !engine.runUntilDone(microphoneDevice, kProgressSlice)) {
        if (options.progress) {
            progress.framesRecorded = recorder.framesRecorded();
            progress.lateCycles = engine.lateCycles();
            interrupted = !options.progress(progress);
        }
    }

    // The Feed first: its thread still runs, and its figures are read only
    // once it has stopped.
    DeviceIOStats feedStats;
    if (options.playIntoFeed) feedStats = engine.stop(feedDevice);
    const DeviceIOStats microphoneStats = engine.stop(microphoneDevice);
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.lateCycles = engine.lateCycles();

    result.verdict = verifier.finish();
    result.inputFrames = input.length();
    result.framesPlayed = player.framesPlayed();
    result.framesRecorded = result.verdict.recordedFrames;
    if (feedStats.plugInCallsTimed && microphoneStats.plugInCallsTimed) {
        result.secondsInPlugIn =
            std::chrono::duration<double>(feedStats.timeInPlugIn + microphoneStats.timeInPlugIn).count();
    }
    for (const std::string& error : {std::string(interrupted ? "interrupted before the input had come back" : ""),
                                     player.error(), recorder.error(), ioErrorText("microphone", microphoneStats),
                                     ioErrorText("Feed", feedStats)}) {
        if (result.error.empty()) result.error = error;
    }

    if (options.playIntoFeed && player.firstOutputTime() && recorder.firstInputTime()) {
        result.firstPlayedSampleTime = player.firstOutputTime();
        result.expectedOffset = static_cast<int64_t>(*player.firstOutputTime() - *recorder.firstInputTime());
        if (result.verdict.arrivalCycle) {
            // The Feed cycle that took the first sounding frame.
            const Float64 frame = static_cast<Float64>(result.verdict.firstSoundingInputFrame);
            const Float64 playedCycle = *player.firstCycle() + std::floor(frame / buffer) * buffer;
            result.latencyFrames = *result.verdict.arrivalCycle - playedCycle;
        }
    }
    return result;
}

}  // namespace

LoopResult runLoop(const LoopDevices& devices, FrameSource& input, FrameSource& reference, FrameSink* recording,
                   const LoopOptions& options) {
    if (options.clock == ClockKind::virtualTime) {
        const auto engine = makeVirtualTimeEngine(devices.driver, options.bufferFrames);
        return runWith(*engine, devices.microphone, devices.feed, input, reference, recording, options,
                       [&] { engine->skipFrames(options.startAtSample); });
    }
    const auto engine = makeRealTimeEngine(devices.driver, options.bufferFrames);
    return runWith(*engine, devices.microphone, devices.feed, input, reference, recording, options, {});
}

LoopResult runLoopOn(IOEngine& engine, AudioObjectID microphone, AudioObjectID feed, FrameSource& input,
                     FrameSource& reference, FrameSink* recording, const LoopOptions& options) {
    return runWith(engine, microphone, feed, input, reference, recording, options, {});
}

}  // namespace halhost
