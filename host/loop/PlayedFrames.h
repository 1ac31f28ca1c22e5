// The frames as the Feed device's player played them, and when: kept from
// the moment they are played until the microphone's check has read them
// back, so that the input is read once and never produced twice. One
// producer (the Feed's IO thread) and one consumer (the microphone's), with
// no lock and no allocation after construction.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "sound/FrameSource.h"

namespace halhost {

// One Feed cycle: where its frames lie in sample time, which of them were
// input frames, and when its write into the plug-in happened.
struct PlayedCycle {
    // Output sample time of the cycle's first frame, truncated toward zero
    // as the plug-in truncates it.
    int64_t start = 0;
    uint32_t frames = 0;
    // The first `inputFrames` frames are input frames, from firstInputFrame
    // on; the rest of the cycle was silence (the input had ended).
    uint32_t inputFrames = 0;
    uint64_t firstInputFrame = 0;
    Float64 cycleSampleTime = 0;
    // The write began after this stamp (IOCycle::sequenceAfterInput) ...
    uint64_t writeBegan = 0;
    // ... and had ended before this one (the next cycle's
    // sequenceAfterPreviousOutput); 0 until that is known.
    std::atomic<uint64_t> writeEnded{0};
};

class PlayedFrames {
public:
    // Room for `frameCapacity` frames (a power of two) and `cycleCapacity`
    // cycles played but not yet checked.
    PlayedFrames(size_t frameCapacity, size_t cycleCapacity);

    // --- The Feed's IO thread.
    // Whether one more cycle of `frames` input frames fits.
    bool hasRoom(uint32_t frames) const;
    // Where the next cycle's frames will be kept, for a player that plays
    // them straight from there: room for `frames` frames in one piece, or
    // null when they do not fit or would wrap around the end.
    float* nextFrames(uint32_t frames);
    // Keeps a cycle: its input frames (interleaved stereo) and its facts.
    // Must fit (hasRoom). Frames already at nextFrames() are not copied.
    void add(const float* interleaved, const PlayedCycle& cycle);
    // The last cycle added was written before `stamp`.
    void writeEndedBefore(uint64_t stamp);
    // No cycle follows.
    void close();
    uint64_t inputFramesAdded() const { return inputFramesAdded_; }

    // --- The microphone's IO thread.
    // Cycles added so far; all cycles below are complete. Read closed()
    // first: a closed log has every cycle it will ever have.
    uint64_t cyclesAdded() const { return cyclesAdded_.load(std::memory_order_acquire); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    const PlayedCycle& cycle(uint64_t index) const { return cycles_[index & cycleMask_]; }
    // Input frame `index`, as two floats; valid while not released.
    const float* frame(uint64_t index) const { return at(index); }
    // Frames (from `index` on) before the ring's wrap, at most `frames`.
    size_t contiguous(uint64_t index, size_t frames) const;
    // Everything before these cycles and input frames is checked; their
    // room may be reused.
    void release(uint64_t cycles, uint64_t inputFrames);

    size_t frameCapacity() const { return frameMask_ + 1; }

private:
    // Where input frame `index` is kept.
    float* at(uint64_t index) const { return &frames_[kLoopChannels * (index & frameMask_)]; }

    size_t frameMask_;
    size_t cycleMask_;
    std::unique_ptr<float[]> frames_;
    std::unique_ptr<PlayedCycle[]> cycles_;
    // Producer's own counts.
    uint64_t inputFramesAdded_ = 0;
    uint64_t cyclesAddedLocal_ = 0;
    // Release/acquire pairs: what is published below them is complete.
    std::atomic<uint64_t> cyclesAdded_{0};
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> cyclesReleased_{0};
    std::atomic<uint64_t> framesReleased_{0};
};

// Inline: each runs once or twice a cycle on an IO thread, where a call
// costs about as much as the work.
inline bool PlayedFrames::hasRoom(uint32_t frames) const {
    // Acquire: pairs with release(); the consumer is done with the room.
    const uint64_t cyclesFree =
        (cycleMask_ + 1) - (cyclesAddedLocal_ - cyclesReleased_.load(std::memory_order_acquire));
    const uint64_t framesFree =
        (frameMask_ + 1) - (inputFramesAdded_ - framesReleased_.load(std::memory_order_acquire));
    return cyclesFree >= 1 && framesFree >= frames;
}

inline float* PlayedFrames::nextFrames(uint32_t frames) {
    if (!hasRoom(frames) || contiguous(inputFramesAdded_, frames) < frames) return nullptr;
    return at(inputFramesAdded_);
}

inline void PlayedFrames::add(const float* interleaved, const PlayedCycle& played) {
    size_t done = interleaved == at(inputFramesAdded_) ? played.inputFrames : 0;
    while (done < played.inputFrames) {
        const size_t span = contiguous(inputFramesAdded_ + done, played.inputFrames - done);
        std::memcpy(at(inputFramesAdded_ + done), interleaved + kLoopChannels * done,
                    span * kLoopChannels * sizeof(float));
        done += span;
    }
    PlayedCycle& slot = cycles_[cyclesAddedLocal_ & cycleMask_];
    slot.start = played.start;
    slot.frames = played.frames;
    slot.inputFrames = played.inputFrames;
    slot.firstInputFrame = inputFramesAdded_;
    slot.cycleSampleTime = played.cycleSampleTime;
    slot.writeBegan = played.writeBegan;
    slot.writeEnded.store(0, std::memory_order_relaxed);
    inputFramesAdded_ += played.inputFrames;
    ++cyclesAddedLocal_;
    // Release: the frames and the cycle's facts are complete before the
    // consumer sees the count.
    cyclesAdded_.store(cyclesAddedLocal_, std::memory_order_release);
}

inline void PlayedFrames::writeEndedBefore(uint64_t stamp) {
    if (cyclesAddedLocal_ == 0) return;
    // Release: pairs with the consumer's acquire load of the stamp.
    cycles_[(cyclesAddedLocal_ - 1) & cycleMask_].writeEnded.store(stamp, std::memory_order_release);
}

inline size_t PlayedFrames::contiguous(uint64_t index, size_t frames) const {
    return std::min(frames, static_cast<size_t>((frameMask_ + 1) - (index & frameMask_)));
}

inline void PlayedFrames::release(uint64_t cycles, uint64_t inputFrames) {
    // Release: the consumer's reads of the room are done before the
    // producer may write it again.
    cyclesReleased_.store(cycles, std::memory_order_release);
    framesReleased_.store(inputFrames, std::memory_order_release);
}

}  // namespace halhost
