// The host's own stereo test signal: a tone on each channel (1000 Hz left,
// 1500 Hz right) with a little noise under it. The two channels differ and
// no frame is ever silent, so a swapped channel or a lost buffer cannot pass
// for the signal; and no frame equals the one a ring's length (the plug-in's
// facts) before it, so stale audio from the plug-in's ring cannot either.
//
// Every frame is a function of its index alone, read from one table that
// holds both tones and the noise (TestSignal.cpp sizes it): playing the
// signal costs a copy, not a computation per frame. So that the signal does
// not repeat with the table, each run of frames starts at a place in
// the table of its own, drawn from its number, always a whole number of the
// tones' periods on so that the tones stay continuous.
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
