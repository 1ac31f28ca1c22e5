#include "loop/LoopClients.h"

#include <exception>

namespace halhost {

static_assert(std::atomic<Float64>::is_always_lock_free, "IO threads must not take a lock");

bool FeedPlayer::process(const IOCycle& cycle) {
    if (!firstCycle_) {
        firstCycle_ = cycle.cycleSampleTime;
        firstOutputTime_ = cycle.outputSampleTime;
    }
    if (ended_) return true;  // plays silence until it is stopped
    size_t frames = 0;
    try {
        frames = source_.read(cycle.output, cycle.frames);
    } catch (const std::exception& failure) {
        error_ = failure.what();
    }
    played_ += frames;
    if (frames < cycle.frames) {
        ended_ = true;
        // Release: the recorder that sees the end also sees the frames
        // played before it (and error_, which it does not read on its
        // thread but the loop reads after both threads stopped).
        inputEnd_.store(cycle.outputSampleTime + frames, std::memory_order_release);
    }
    return true;
}

Float64 FeedPlayer::inputEnd() const {
    // Acquire: pairs with the release store in process().
    return inputEnd_.load(std::memory_order_acquire);
}

bool MicrophoneRecorder::process(const IOCycle& cycle) {
    if (!firstInputTime_) firstInputTime_ = cycle.inputSampleTime;
    // Reading the input again for the check, or writing the recording, may
    // fail; an exception must not leave the IO thread.
    try {
        verifier_.check(cycle.input, cycle.frames, cycle.cycleSampleTime);
        if (sink_ != nullptr) sink_->write(cycle.input, cycle.frames);
    } catch (const std::exception& failure) {
        error_ = failure.what();
        return false;
    }
    // Relaxed: the count is only shown as progress; the loop reads the
    // final value after the recorder's thread has stopped.
    const uint64_t recorded = recorded_.load(std::memory_order_relaxed) + cycle.frames;
    recorded_.store(recorded, std::memory_order_relaxed);
    if (recorded >= frameLimit_) return false;
    // The whole input has arrived once this buffer reaches its end.
    return player_ == nullptr || cycle.inputSampleTime + cycle.frames < player_->inputEnd();
}

uint64_t MicrophoneRecorder::framesRecorded() const { return recorded_.load(std::memory_order_relaxed); }

}  // namespace halhost
