// The loop's two clients and the log between them, without a plug-in: the
// player plays straight from the log where the frames fit in one piece and
// copies where they would wrap; a device of another width than stereo is
// refused before a frame is read or written.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loop/LoopClients.h"
#include "loop/LoopVerifier.h"
#include "loop/PlayedFrames.h"
#include "sound/FrameSource.h"

namespace {

using halhost::FeedPlayer;
using halhost::IOCycle;
using halhost::MicrophoneRecorder;
using halhost::PlayedCycle;
using halhost::PlayedFrames;

// Frame i is (i, -i): where a frame lands tells which one it is.
class CountingSource final : public halhost::FrameSource {
public:
    explicit CountingSource(uint64_t length) : length_(length) {}
    size_t read(float* interleaved, size_t frames) override {
        size_t done = 0;
        for (; done < frames && next_ < length_; ++done, ++next_) {
            interleaved[2 * done] = static_cast<float>(next_);
            interleaved[2 * done + 1] = -static_cast<float>(next_);
        }
        return done;
    }
    uint64_t length() const override { return length_; }

private:
    uint64_t length_;
    uint64_t next_ = 0;
};

IOCycle cycleAt(uint64_t index, uint32_t frames, uint32_t channels) {
    IOCycle cycle;
    cycle.cycleSampleTime = static_cast<Float64>(index * frames);
    cycle.outputSampleTime = cycle.cycleSampleTime + frames;
    cycle.inputSampleTime = cycle.cycleSampleTime - frames;
    cycle.frames = frames;
    cycle.channels = channels;
    cycle.sequenceAfterInput = 2 * index + 1;
    cycle.sequenceAfterPreviousOutput = index == 0 ? 0 : 2 * index;
    return cycle;
}

// Plays `cycles` cycles of `frames` frames as an engine that honours the
// player's own output would, then reads every played frame back from the
// log; counts the cycles that were played from the log itself.
struct Played {
    uint64_t fromTheLog = 0;
    uint64_t misplaced = 0;
};

Played playThrough(PlayedFrames& log, uint32_t frames, uint64_t cycles) {
    CountingSource source(frames * cycles);
    FeedPlayer player(source, log);
    std::vector<float> engineBuffer(2 * size_t{frames});
    Played played;
    for (uint64_t i = 0; i < cycles; ++i) {
        IOCycle cycle = cycleAt(i, frames, 2);
        float* own = player.ownOutput(frames, 2);
        cycle.output = own != nullptr ? own : engineBuffer.data();
        played.fromTheLog += own != nullptr;
        player.process(cycle);
        const PlayedCycle& kept = log.cycle(i);
        for (uint32_t k = 0; k < kept.inputFrames; ++k) {
            const float* frame = log.frame(kept.firstInputFrame + k);
            const auto expected = static_cast<float>(kept.firstInputFrame + k);
            played.misplaced += frame[0] != expected || frame[1] != -expected;
        }
        // Checked at once: the room goes back to the player.
        log.release(i + 1, kept.firstInputFrame + kept.inputFrames);
    }
    return played;
}

TEST(FeedPlayerTest, PlaysFromTheLogWhereTheFramesFitAndCopiesWhereTheyWrap) {
    {
        // 512 divides the log: every cycle is played from it.
        PlayedFrames log(4096, 16);
        const Played played = playThrough(log, 512, 40);
        EXPECT_EQ(played.fromTheLog, 40u);
        EXPECT_EQ(played.misplaced, 0u);
    }
    {
        // 480 does not: the cycles that would wrap are copied in two pieces.
        PlayedFrames log(4096, 16);
        const Played played = playThrough(log, 480, 40);
        EXPECT_GT(played.fromTheLog, 0u);
        EXPECT_LT(played.fromTheLog, 40u);
        EXPECT_EQ(played.misplaced, 0u);
    }
}

// A device that moves another number of channels than the loop's two would
// have stereo frames read or written past the end of its buffers.
TEST(LoopClientsTest, ADeviceOfAnotherWidthIsRefusedBeforeAFrameMoves) {
    constexpr uint32_t kFrames = 64;
    PlayedFrames log(1024, 16);
    CountingSource source(10 * kFrames);
    FeedPlayer player(source, log);
    EXPECT_EQ(player.ownOutput(kFrames, 1), nullptr);
    std::vector<float> mono(kFrames, 1.0f);
    IOCycle feedCycle = cycleAt(0, kFrames, 1);
    feedCycle.output = mono.data();
    EXPECT_TRUE(player.process(feedCycle));
    EXPECT_EQ(player.error(), "the Feed device moves 1 channels a frame; the loop moves 2");
    EXPECT_EQ(player.framesPlayed(), 0u);
    EXPECT_EQ(mono, std::vector<float>(kFrames, 0.0f));
    EXPECT_TRUE(log.closed());

    halhost::LoopVerifier verifier(&log, 1024, kFrames);
    MicrophoneRecorder recorder(verifier, nullptr, &player);
    const std::vector<float> surround(6 * kFrames, 0.5f);
    IOCycle microphoneCycle = cycleAt(0, kFrames, 6);
    microphoneCycle.input = surround.data();
    EXPECT_FALSE(recorder.process(microphoneCycle));
    EXPECT_EQ(recorder.error(), "the microphone device moves 6 channels a frame; the loop moves 2");
    EXPECT_EQ(recorder.framesRecorded(), 0u);
}

}  // namespace
