#include "loop/PlayedFrames.h"

#include <bit>

#include "sound/FrameSource.h"

namespace halhost {

PlayedFrames::PlayedFrames(size_t frameCapacity, size_t cycleCapacity)
    : frameMask_(std::bit_ceil(frameCapacity) - 1),
      cycleMask_(std::bit_ceil(cycleCapacity) - 1),
      // Left uninitialised: pages are touched only as frames are played.
      frames_(new float[kLoopChannels * (frameMask_ + 1)]),
      cycles_(new PlayedCycle[cycleMask_ + 1]) {}

void PlayedFrames::close() { closed_.store(true, std::memory_order_release); }

}  // namespace halhost
