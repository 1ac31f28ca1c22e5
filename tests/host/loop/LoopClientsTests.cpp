// The loop's two clients and the log between them, without a plug-in: the
// player plays straight from the log, which keeps to a small ring while the
// check keeps up and never writes over a frame not yet checked; a device of
// another width than stereo is refused before a frame is read or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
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
// player's own output would, with the check `lag` cycles behind the player:
// each cycle is read back from the log when the check reaches it, and only
// then released. Counts the cycles played from the log itself and how far
// into the log's room any frame went.
struct Played {
    uint64_t fromTheLog = 0;
    uint64_t misplaced = 0;
    size_t furthest = 0;
    std::string error;
};

Played playThrough(PlayedFrames& log, uint32_t frames, uint64_t cycles, uint64_t lag) {
    CountingSource source(frames * cycles);
    FeedPlayer player(source, log);
    std::vector<float> engineBuffer(2 * size_t{frames});
    Played played;
    const auto check = [&](uint64_t index) {
        const PlayedCycle& kept = log.cycle(index);
        const float* frame = log.frames(kept);
        for (uint32_t k = 0; k < kept.inputFrames; ++k, frame += 2) {
            const auto expected = static_cast<float>(kept.firstInputFrame + k);
            played.misplaced += frame[0] != expected || frame[1] != -expected;
        }
        played.furthest = std::max(played.furthest, kept.place + kept.inputFrames);
        log.release(index + 1);
    };
    for (uint64_t i = 0; i < cycles; ++i) {
        IOCycle cycle = cycleAt(i, frames, 2);
        float* own = player.ownOutput(frames, 2);
        cycle.output = own != nullptr ? own : engineBuffer.data();
        played.fromTheLog += own != nullptr;
        player.process(cycle);
        if (i >= lag) check(i - lag);
    }
    for (uint64_t i = cycles > lag ? cycles - lag : 0; i < cycles; ++i) check(i);
    played.error = player.error();
    return played;
}

TEST(FeedPlayerTest, PlaysFromTheLogAndKeepsToItsSmallRingWhileTheCheckKeepsUp) {
    struct Case {
        uint32_t frames;
        uint64_t lag;
        size_t mostFurthest;  // how far into the room frames may go
    };
    // A log with a small ring of 2048 frames and a large one of 4096.
    for (const Case& c : {Case{512, 0, 2048}, Case{512, 2, 2048}, Case{480, 2, 2048}, Case{100, 1, 2048},
                          // A check that falls behind gets the large ring
                          // too, and no frame it has not checked is written
                          // over.
                          Case{512, 6, 6144}, Case{480, 5, 6144}, Case{480, 9, 6144}, Case{512, 11, 6144}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames a cycle, the check " << c.lag << " behind");
        PlayedFrames log(4096, 16, 2048);
        const Played played = playThrough(log, c.frames, 40, c.lag);
        EXPECT_EQ(played.error, "");
        EXPECT_EQ(played.fromTheLog, 40u);
        EXPECT_EQ(played.misplaced, 0u);
        EXPECT_LE(played.furthest, c.mostFurthest);
        if (c.mostFurthest > 2048) {
            EXPECT_GT(played.furthest, 2048u);
        }
    }
}

TEST(FeedPlayerTest, ACheckTooFarBehindEndsThePlayingAndLosesNoFrame) {
    // 13 cycles of 512 frames do not fit in 2048 + 4096.
    PlayedFrames log(4096, 16, 2048);
    const Played played = playThrough(log, 512, 40, 12);
    EXPECT_EQ(played.error,
              "the microphone's IO fell more than 4096 frames behind the Feed's; the host keeps no more played frames "
              "for the check");
    EXPECT_LT(played.fromTheLog, 40u);
    EXPECT_EQ(played.misplaced, 0u);
}

// A device that moves another number of channels than the loop's two would
// have stereo frames read or written past the end of its buffers.
TEST(LoopClientsTest, ADeviceOfAnotherWidthIsRefusedBeforeAFrameMoves) {
    constexpr uint32_t kFrames = 64;
    PlayedFrames log(1024, 16, 1024);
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
