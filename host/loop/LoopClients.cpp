#include "loop/LoopClients.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace halhost {

static_assert(std::atomic<Float64>::is_always_lock_free, "IO threads must not take a lock");

void FeedPlayer::end(Float64 sampleTime) {
    ended_ = true;
    // Release: the recorder that sees the end also sees the frames played
    // before it (and error_, which it does not read on its thread but the
    // loop reads after both threads stopped).
    inputEnd_.store(sampleTime, std::memory_order_release);
}

namespace {

// The loop's frames are stereo: a device of another width would have them
// read or written past the end of its buffers.
std::string otherWidth(const char* device, uint32_t channels) {
    return std::string("the ") + device + " device moves " + std::to_string(channels) +
           " channels a frame; the loop moves " + std::to_string(qvfacts::kChannels);
}

}  // namespace

float* FeedPlayer::ownOutput(uint32_t frames, uint32_t channels) {
    if (ended_ || channels != qvfacts::kChannels || played_.closed()) return nullptr;
    return played_.nextFrames(frames);
}

bool FeedPlayer::process(const IOCycle& cycle) {
    // The previous cycle's frames are in the plug-in now.
    if (cycle.sequenceAfterPreviousOutput != 0) played_.writeEndedBefore(cycle.sequenceAfterPreviousOutput);
    if (cycle.output == nullptr) {
        // A device without output, named as the Feed: nothing to play into.
        if (!ended_) {
            error_ = "the Feed device has no output to play into";
            end(cycle.outputSampleTime);
            played_.close();
        }
        return true;
    }
    if (!firstOutputTime_) firstOutputTime_ = cycle.outputSampleTime;
    if (cycle.channels != qvfacts::kChannels) {
        if (!ended_) {
            error_ = otherWidth("Feed", cycle.channels);
            end(cycle.outputSampleTime);
            played_.close();
        }
        std::fill(cycle.output, cycle.output + size_t{cycle.channels} * cycle.frames, 0.0f);
        return true;
    }

    size_t frames = 0;
    // Room for the whole cycle is room for what was read of it.
    bool roomKnown = false;
    if (!ended_) {
        roomKnown = played_.reservedFor(cycle.output, cycle.frames) || played_.hasRoom(cycle.frames);
        if (!roomKnown) {
            error_ = "the microphone's IO fell more than " + std::to_string(played_.frameCapacity()) +
                     " frames behind the Feed's; the host keeps no more played frames for the check";
            end(cycle.outputSampleTime);
        } else {
            try {
                frames = source_.read(cycle.output, cycle.frames);
            } catch (const std::exception& failure) {
                error_ = failure.what();
            }
            // Looked for until found: only a silent input is read through.
            if (!inputSounded_) {
                inputSounded_ = std::any_of(cycle.output, cycle.output + qvfacts::kChannels * frames,
                                            [](float sample) { return sample != 0.0f; });
            }
            if (frames < cycle.frames) {
                const uint64_t played = played_.inputFramesAdded() + frames;
                const uint64_t promised = source_.length();
                if (error_.empty() && promised != kUnknownLength && played < promised) {
                    error_ = "the input ended after " + std::to_string(played) + " of the " +
                             std::to_string(promised) +
                             " frames it announced (a file shorter than its header says, or cut while it was read)";
                }
                end(cycle.outputSampleTime + static_cast<Float64>(frames));
            }
        }
    }
    // Silence after the input, or after a failed read.
    if (frames < cycle.frames) {
        std::fill(cycle.output + qvfacts::kChannels * frames, cycle.output + qvfacts::kChannels * cycle.frames, 0.0f);
    }
    if (played_.closed()) return true;
    if (!roomKnown && !played_.hasRoom(static_cast<uint32_t>(frames))) {
        // Only the cycle ring can be full here: what follows is not checked.
        if (error_.empty()) error_ = "the microphone's IO fell too far behind the Feed's for the check";
        if (!ended_) end(cycle.outputSampleTime);
        played_.close();
        return true;
    }
    played_.add(cycle.output, static_cast<int64_t>(std::trunc(cycle.outputSampleTime)), cycle.frames,
                static_cast<uint32_t>(frames), cycle.cycleSampleTime, cycle.sequenceAfterInput);
    return true;  // plays silence after the input until it is stopped
}

Float64 FeedPlayer::inputEnd() const {
    // Acquire: pairs with the release store in end().
    return inputEnd_.load(std::memory_order_acquire);
}

bool MicrophoneRecorder::process(const IOCycle& cycle) {
    if (cycle.input == nullptr) {
        // A device without input, named as the microphone.
        error_ = "the microphone device has no input to record from";
        return false;
    }
    if (cycle.channels != qvfacts::kChannels) {
        error_ = otherWidth("microphone", cycle.channels);
        return false;
    }
    // Writing the recording may fail; an exception must not leave the IO
    // thread.
    try {
        verifier_.check(cycle);
        if (sink_ != nullptr) sink_->write(cycle.input, cycle.frames);
    } catch (const std::exception& failure) {
        error_ = failure.what();
        return false;
    }
    if (!verifier_.error().empty()) return false;
    if (!heardSound_) {
        const float* end = cycle.input + size_t{cycle.channels} * cycle.frames;
        heardSound_ = std::find_if(cycle.input, end, [](float sample) { return sample != 0.0f; }) != end;
    }
    // Relaxed: the count is only shown as progress; the loop reads the
    // final value after the recorder's thread has stopped.
    const uint64_t recorded = recorded_.load(std::memory_order_relaxed) + cycle.frames;
    recorded_.store(recorded, std::memory_order_relaxed);
    if (player_ == nullptr) return recorded < frameLimit_;
    // Done once this buffer reaches the input's end and nothing read waits
    // for the Feed's facts.
    return cycle.inputSampleTime + cycle.frames < player_->inputEnd() || !verifier_.settled();
}

uint64_t MicrophoneRecorder::framesRecorded() const { return recorded_.load(std::memory_order_relaxed); }

}  // namespace halhost
