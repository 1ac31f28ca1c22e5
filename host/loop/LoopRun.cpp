#include "loop/LoopRun.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "loop/LoopClients.h"
#include "loop/PlayedFrames.h"
#include "text/FourCharCode.h"

namespace halhost {
namespace {

// How often a running loop reports progress.
constexpr std::chrono::milliseconds kProgressSlice{200};

// How far the two IO threads may drift apart before the check gives up:
// the played frames are kept until the microphone has read them back (a
// ring's length more, for a microphone that reads late), and a recording
// waits while the Feed's thread is behind. About 2.7 s at 48 kHz each.
constexpr size_t kKeptFrames = size_t{1} << 17;

// While the microphone keeps up, two or three cycles of played frames are
// kept at a time, in a small ring of the log's own that stays in the cache
// beside the plug-in's ring: room for 16 buffers (64 KiB at 512 frames).
size_t compactFrames(uint32_t buffer) { return std::clamp<size_t>(16 * size_t{buffer}, 1024, 65536); }

std::string ioErrorText(const char* device, const DeviceIOStats& stats) {
    if (stats.firstError == 0) return {};
    return std::string("the ") + device + " device answered " + statusText(stats.firstError) +
           (stats.firstErrorOperation != 0 ? " to " + fourCharCode(stats.firstErrorOperation) : "");
}

}  // namespace

LoopResult runLoop(IOEngine& engine, const LoopDevices& devices, FrameSource& input, FrameSink* recording,
                   const LoopOptions& options) {
    if (options.startAtSample != 0 && !engine.canSkipFrames()) {
        throw std::invalid_argument(kSkipNeedsVirtualClock);
    }
    LoopResult result;
    const uint32_t buffer = options.bufferFrames;
    const uint32_t feedBuffer = options.feedBufferFrames != 0 ? options.feedBufferFrames : buffer;
    const uint32_t largerBuffer = std::max(buffer, feedBuffer);
    result.microphoneBufferFrames = buffer;
    result.feedBufferFrames = feedBuffer;
    // The played frames are kept by the Feed's cycles; the recording waits
    // by the microphone's.
    PlayedFrames played(kKeptFrames, kKeptFrames / feedBuffer + 4, compactFrames(largerBuffer));
    LoopVerifier verifier(options.playIntoFeed ? &played : nullptr, kKeptFrames, buffer);
    FeedPlayer player(input, played);
    // Alone, the microphone records as long as a loop of the input would.
    const uint64_t aloneFrames =
        input.length() == kUnknownLength ? 10 * uint64_t{buffer} : input.length() + 3 * uint64_t{buffer};
    MicrophoneRecorder recorder(verifier, recording, options.playIntoFeed ? &player : nullptr, aloneFrames);

    const auto started = std::chrono::steady_clock::now();
    const DeviceIOFacts& microphone = engine.start(devices.microphone, recorder);
    result.expectedLatencyFrames = microphone.inputSafetyOffset;
    result.sampleRate = microphone.nominalSampleRate;
    LoopProgress progress;
    progress.framesExpected =
        input.length() == kUnknownLength ? 0 : input.length() + uint64_t{buffer} + uint64_t{feedBuffer};
    bool interrupted = false;
    DeviceIOStats feedStats;
    try {
        if (options.startAtSample != 0) engine.skipFrames(options.startAtSample);
        if (options.playIntoFeed) {
            const DeviceIOFacts& feed = engine.start(devices.feed, player);
            result.expectedLatencyFrames +=
                feed.outputSafetyOffset + static_cast<Float64>(buffer) + static_cast<Float64>(feedBuffer);
        }
        while (!interrupted && !engine.runUntilDone(devices.microphone, kProgressSlice)) {
            if (options.progress) {
                progress.framesRecorded = recorder.framesRecorded();
                progress.lateCycles = engine.lateCycles();
                interrupted = !options.progress(progress);
            }
        }
        // The Feed first: its thread still runs, and its figures are read
        // only once it has stopped.
        if (options.playIntoFeed) feedStats = engine.stop(devices.feed);
    } catch (...) {
        engine.stop(devices.feed);
        engine.stop(devices.microphone);
        throw;
    }
    const DeviceIOStats microphoneStats = engine.stop(devices.microphone);
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.lateCycles = engine.lateCycles();
    result.worstLateness = engine.worstLateness();

    result.verdict = verifier.finish();
    result.inputFrames = input.length();
    result.framesPlayed = player.framesPlayed();
    result.framesRecorded = result.verdict.recordedFrames;
    result.firstPlayedSampleTime = player.firstOutputTime();
    result.recordedSound = recorder.heardSound();
    result.inputSounded = player.inputSounded();
    if (feedStats.plugInCallsTimed && microphoneStats.plugInCallsTimed) {
        result.secondsInPlugIn =
            std::chrono::duration<double>(feedStats.timeInPlugIn + microphoneStats.timeInPlugIn).count();
    }
    for (const std::string& error : {std::string(interrupted ? "interrupted before the input had come back" : ""),
                                     player.error(), verifier.error(), recorder.error()}) {
        if (result.error.empty()) result.error = error;
    }
    if (result.error.empty() && options.playIntoFeed && result.verdict.checked() < result.framesPlayed) {
        const uint64_t unread = result.framesPlayed - result.verdict.checked();
        result.error = std::to_string(unread) + (unread == 1 ? " played frame was" : " played frames were") +
                       " never read back by the host";
    }
    for (const std::string& error : {ioErrorText("microphone", microphoneStats), ioErrorText("Feed", feedStats)}) {
        if (result.ioError.empty()) result.ioError = error;
    }
    return result;
}

}  // namespace halhost
