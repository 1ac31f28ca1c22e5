// The host's own stereo test signal: a tone on each channel (1000 Hz left,
// 1500 Hz right) with a little noise that never repeats. The two channels
// differ in every frame and no frame is ever silent, so a swapped channel, a
// shift by any number of frames or a dropped buffer cannot go unseen.
#pragma once

#include <cstdint>

#include "sound/FrameSource.h"

namespace halhost {

// The frame at index i, computed from i alone.
void testSignalFrame(uint64_t index, float& left, float& right);

class TestSignalSource final : public FrameSource {
public:
    explicit TestSignalSource(uint64_t frames) : length_(frames) {}
    size_t read(float* interleaved, size_t frames) override;
    uint64_t length() const override { return length_; }

private:
    uint64_t length_;
    uint64_t next_ = 0;
};

}  // namespace halhost
