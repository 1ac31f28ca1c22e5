#include "loop/PlayedFrames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "sound/FrameSource.h"

namespace halhost {

PlayedFrames::PlayedFrames(size_t frameCapacity, size_t cycleCapacity)
    : frameMask_(std::bit_ceil(frameCapacity) - 1),
      cycleMask_(std::bit_ceil(cycleCapacity) - 1),
      // Left uninitialised: pages are touched only as frames are played.
      frames_(new float[kLoopChannels * (frameMask_ + 1)]),
      cycles_(new PlayedCycle[cycleMask_ + 1]) {}

bool PlayedFrames::hasRoom(uint32_t frames) const {
    // Acquire: pairs with release(); the consumer is done with the room.
    const uint64_t cyclesFree =
        (cycleMask_ + 1) - (cyclesAddedLocal_ - cyclesReleased_.load(std::memory_order_acquire));
    const uint64_t framesFree =
        (frameMask_ + 1) - (inputFramesAdded_ - framesReleased_.load(std::memory_order_acquire));
    return cyclesFree >= 1 && framesFree >= frames;
}

float* PlayedFrames::nextFrames(uint32_t frames) {
    if (!hasRoom(frames) || contiguous(inputFramesAdded_, frames) < frames) return nullptr;
    return at(inputFramesAdded_);
}

void PlayedFrames::add(const float* interleaved, const PlayedCycle& played) {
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

void PlayedFrames::writeEndedBefore(uint64_t stamp) {
    if (cyclesAddedLocal_ == 0) return;
    // Release: pairs with the consumer's acquire load of the stamp.
    cycles_[(cyclesAddedLocal_ - 1) & cycleMask_].writeEnded.store(stamp, std::memory_order_release);
}

void PlayedFrames::close() { closed_.store(true, std::memory_order_release); }

size_t PlayedFrames::contiguous(uint64_t index, size_t frames) const {
    return std::min(frames, static_cast<size_t>((frameMask_ + 1) - (index & frameMask_)));
}

void PlayedFrames::release(uint64_t cycles, uint64_t inputFrames) {
    // Release: the consumer's reads of the room are done before the
    // producer may write it again.
    cyclesReleased_.store(cycles, std::memory_order_release);
    framesReleased_.store(inputFrames, std::memory_order_release);
}

}  // namespace halhost
