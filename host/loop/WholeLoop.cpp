/*
 * Runs one loop from request to result: the input is opened first because its length bounds the
 * start sample, then the output, then the engine plays and records, and last the recording is
 * committed or dropped. Bad requests and failures to open leave by exception, while a failed
 * commit is returned inside the result. Callbacks are tested before each call here, except
 * progress, which is handed to the run as it is.
 */
#include "loop/WholeLoop.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "loop/LoopOutcome.h"
#include "sound/SoundFileSink.h"
#include "sound/SoundFileSource.h"
#include "sound/TestSignal.h"

namespace halhost {
namespace {

std::string wholeNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::unique_ptr<FrameSource> openInput(const LoopTarget& target, const WholeLoopRequest& request,
                                       const WholeLoopEvents& events) {
    if (request.in) {
        auto file = std::make_unique<SoundFileSource>(*request.in, target.rate);
        if (!file->conversion().empty() && events.converted) events.converted(file->conversion());
        return file;
    }
    // Rounded to the nearest frame: at 48000 Hz, 0.00002 s is 0.96 and gives one frame, while
    // 0.00001 s is 0.48 and gives none, which is refused.
    const auto frames = static_cast<uint64_t>(std::llround(request.signalSeconds * target.rate));
    if (frames == 0) {
        throw WholeLoopRequestError("--signal", "shorter than one frame at " + wholeNumber(target.rate) + " Hz");
    }
    return std::make_unique<TestSignalSource>(frames);
}

}  // namespace

LoopResult runWholeLoop(const LoopTarget& target, const WholeLoopRequest& request, const WholeLoopEvents& events) {
    const std::unique_ptr<FrameSource> input = openInput(target, request, events);
    // Checked before OUT is opened, so a refused start never touches it.
    if (request.startAtSample != 0) {
        const double largest = largestVirtualStartAtSample(target.rate, input->length());
        if (request.startAtSample > largest) {
            throw WholeLoopRequestError("--start-at-sample", "at most " + wholeNumber(largest) +
                                                                 " for this run, where the host clock runs out");
        }
    }
    std::unique_ptr<SoundFileSink> recording;
    if (request.out) {
        recording = std::make_unique<SoundFileSink>(*request.out, static_cast<int>(std::lround(target.rate)));
        if (events.outOpened) events.outOpened(recording->direct());
        if (!recording->conversion().empty() && events.converted) events.converted(recording->conversion());
    }
    if (events.starting) events.starting();

    LoopOptions options;
    options.bufferFrames = target.bufferFrames;
    options.feedBufferFrames = target.feedBufferFrames;
    options.startAtSample = request.startAtSample;
    options.progress = events.progress;
    // Declared outside the block so that it outlives the engine handle, which is gone before the
    // commit below.
    LoopResult result;
    {
        const auto engine = target.makeEngine();
        // The sink is null when no OUT was asked for.
        result = runLoop(*engine, target.devices, *input, recording.get(), options);
    }
    result.silenceCause = target.silenceCause;
    // A recording that failed half-way, that played nothing, or whose run
    // was ended, is not put at OUT; one that does not match is, so that it
    // can be looked at.
    if (recording && loopOutcome(result).keepsRecording() && (!events.mayCommit || events.mayCommit())) {
        try {
            recording->commit();
            if (events.committed) events.committed();
        } catch (const std::exception& error) {
            result.commitError = error.what();
        }
    }
    return result;
}

}  // namespace halhost
