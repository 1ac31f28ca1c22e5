/*
 * Lays out both rings' frames in one buffer, the small ring first.
 */
#include "loop/PlayedFrames.h"

#include <bit>

#include "sound/FrameSource.h"

namespace halhost {

// The index mask needs a power of two: 1000 cycles give 1024 slots.
PlayedFrames::PlayedFrames(size_t frameCapacity, size_t cycleCapacity, size_t compactFrames)
    : cycleMask_(std::bit_ceil(cycleCapacity) - 1),
      // Left uninitialised: pages are touched only as frames are played.
      frames_(new float[qvfacts::kChannels * (compactFrames + frameCapacity)]),
      cycles_(new PlayedCycle[cycleMask_ + 1]) {
    compact_.limit = compactFrames;
    large_.base = compactFrames;
    large_.limit = compactFrames + frameCapacity;
    for (Ring* ring : {&compact_, &large_}) {
        ring->end = ring->base;
        ring->cycles = std::make_unique<uint64_t[]>(cycleMask_ + 1);
    }
}

// Comes after the last add(), so a consumer that sees the flag also sees the final cycle count.
void PlayedFrames::close() { closed_.store(true, std::memory_order_release); }

}  // namespace halhost
