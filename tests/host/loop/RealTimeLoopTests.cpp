// Loops on the real-time clock: one IO thread per device, the Feed's writer
// and the microphone's reader running at once through the plug-in's ring.
// Runs under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "DriverCopy.h"
#include "DriverFacts.h"
#include "HookedEngine.h"
#include "loop/LoopReport.h"
#include "loop/LoopRun.h"
#include "sound/TestSignal.h"

namespace {

using halhost::IOCycle;
using halhost::LoopOptions;
using halhost::LoopResult;

using qvtest::kFeed;
using qvtest::kMicrophone;
using qvtest::kSampleRate;

// Timing is not asserted: the machine may be busy. Whatever it loses to
// lateness is counted apart and the verdict stays MATCH; the figures are
// printed.
class RealTimeLoopTest : public ::testing::Test {
protected:
    void SetUp() override { plugIn_.initialize(); }

    LoopResult loop(halhost::IOEngine& engine, uint64_t frames, const LoopOptions& options) {
        halhost::TestSignalSource input(frames);
        const LoopResult result =
            halhost::runLoop(engine, {plugIn_.driver(), kMicrophone, kFeed}, input, nullptr, options);
        std::ostringstream report;
        halhost::printLoopReport(report, result);
        std::cout << report.str();
        return result;
    }

    std::unique_ptr<halhost::IOEngine> realEngine(uint32_t buffer, uint32_t feedBuffer = 0) {
        return halhost::makeIOEngine(halhost::ClockKind::real, plugIn_.driver(),
                                     halhost::BufferSizes(buffer).set(kFeed, feedBuffer != 0 ? feedBuffer : buffer));
    }

    qvtest::DriverCopy plugIn_;
};

TEST_F(RealTimeLoopTest, ARealTimeLoopCompletesAndMatches) {
    LoopOptions options;
    options.bufferFrames = 512;
    const auto frames = static_cast<uint64_t>(2 * kSampleRate);
    const auto engine = realEngine(options.bufferFrames);
    const LoopResult result = loop(*engine, frames, options);

    EXPECT_TRUE(result.matches()) << result.error;
    EXPECT_EQ(result.verdict.checked(), frames);
}

// The Feed's IO thread is kept waiting 150 ms inside one cycle, before it
// writes: the microphone, 21 ms behind, reads those sample times first.
// The frames come back silent, counted as lost; the verdict is MATCH.
TEST_F(RealTimeLoopTest, AFeedCycleHeldPastTheMicrophonesReadLosesFramesNotTheVerdict) {
    LoopOptions options;
    options.bufferFrames = 512;
    const auto frames = static_cast<uint64_t>(1 * kSampleRate);
    qvtest::HookedEngine engine(realEngine(options.bufferFrames));
    qvtest::HookedEngine::Hooks hooks;
    hooks.afterClient = [](const IOCycle&, float*, uint64_t index) {
        if (index == 20) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    engine.hook(kFeed, hooks);
    const LoopResult result = loop(engine, frames, options);

    EXPECT_TRUE(result.matches()) << result.error;
    EXPECT_GT(result.verdict.lostToLateFeed, 0u);
    EXPECT_EQ(result.verdict.wrong, 0u);
    EXPECT_EQ(result.verdict.checked(), frames);
    EXPECT_GE(result.lateCycles, 1u);
    EXPECT_GE(result.worstLateness, std::chrono::milliseconds(100));
}

// The Feed at another buffer size than the microphone, either way round,
// its IO thread held 150 ms inside one cycle: every input frame comes back
// bit for bit or is counted lost to the lateness, none wrong.
TEST_F(RealTimeLoopTest, AMixedPairUnderLatenessGivesEveryFrameBackOrAccountsForIt) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{512, 64}, {64, 480}};
    for (const auto& [microphone, feed] : pairs) {
        SCOPED_TRACE(std::to_string(microphone) + "-frame microphone, " + std::to_string(feed) + "-frame Feed");
        LoopOptions options;
        options.bufferFrames = microphone;
        options.feedBufferFrames = feed;
        const auto frames = static_cast<uint64_t>(1 * kSampleRate);
        qvtest::HookedEngine engine(realEngine(microphone, feed));
        qvtest::HookedEngine::Hooks hooks;
        hooks.afterClient = [](const IOCycle&, float*, uint64_t index) {
            if (index == 40) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        };
        engine.hook(kFeed, hooks);
        const LoopResult result = loop(engine, frames, options);

        EXPECT_TRUE(result.matches()) << result.error;
        EXPECT_EQ(result.verdict.exact + result.verdict.lost(), frames);
        EXPECT_GT(result.verdict.lostToLateFeed, 0u);
        EXPECT_EQ(result.verdict.wrong, 0u);
        EXPECT_EQ(result.verdict.soundingOutside, 0u);
        EXPECT_EQ(result.expectedLatencyFrames, microphone + feed);
    }
}

// The Feed starts 300 ms after the microphone (a launcher kept waiting):
// the recording goes on until the microphone has read the last played
// sample time, so every input frame is checked.
TEST_F(RealTimeLoopTest, AFeedThatStartsLateIsRecordedToTheEnd) {
    class LateFeedEngine final : public qvtest::PassThroughEngine {
    public:
        using PassThroughEngine::PassThroughEngine;
        const halhost::DeviceIOFacts& start(AudioObjectID device, halhost::IOClient& client) override {
            if (device == kFeed) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return PassThroughEngine::start(device, client);
        }
    };

    LoopOptions options;
    options.bufferFrames = 64;
    const auto frames = static_cast<uint64_t>(0.5 * kSampleRate);
    LateFeedEngine engine(realEngine(options.bufferFrames));
    const LoopResult result = loop(engine, frames, options);

    EXPECT_TRUE(result.matches()) << result.error;
    EXPECT_EQ(result.framesPlayed, frames);
    EXPECT_EQ(result.verdict.checked(), frames);
    ASSERT_TRUE(result.firstPlayedSampleTime);
    // Recorded from before the Feed's start to past the input's end.
    EXPECT_GT(result.framesRecorded, frames + static_cast<uint64_t>(0.2 * kSampleRate));
}

}  // namespace
