// Loops through a private copy of the built plug-in, driven by the host's IO
// engine: the verdict a user gets, for long runs in virtual time and a short
// one in real time.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

#include "DriverCopy.h"
#include "DriverFacts.h"
#include "loop/LoopReport.h"
#include "loop/LoopRun.h"
#include "sound/TestSignal.h"

namespace {

using halhost::ClockKind;
using halhost::LoopOptions;
using halhost::LoopResult;
using halhost::TestSignalSource;

using qvtest::kSampleRate;
using qvtest::kFeed;
using qvtest::kMicrophone;

class LoopRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugIn_ = std::make_unique<qvtest::DriverCopy>();
        plugIn_->initialize();
    }

    LoopResult loopSignal(double seconds, const LoopOptions& options) {
        const auto frames = static_cast<uint64_t>(seconds * kSampleRate);
        TestSignalSource input(frames);
        TestSignalSource reference(frames);
        return halhost::runLoop({plugIn_->driver(), kMicrophone, kFeed}, input, reference, nullptr, options);
    }

    std::unique_ptr<qvtest::DriverCopy> plugIn_;
};

struct LongLoopCase {
    uint32_t bufferFrames;
    double seconds;
};

class LongLoopTest : public LoopRunTest, public ::testing::WithParamInterface<LongLoopCase> {};

// An hour is some 2640 laps of the ring; every frame is checked.
TEST_P(LongLoopTest, AnHourInVirtualTimeComesBackBitForBit) {
    const auto [buffer, seconds] = GetParam();
    LoopOptions options;
    options.clock = ClockKind::virtualTime;
    options.bufferFrames = buffer;
    const LoopResult result = loopSignal(seconds, options);

    const auto frames = static_cast<uint64_t>(seconds * kSampleRate);
    EXPECT_TRUE(result.matches()) << result.error;
    EXPECT_EQ(result.verdict.framesCompared, frames);
    EXPECT_EQ(result.verdict.framesDiffering, 0u);
    EXPECT_EQ(result.verdict.noiseAfter, 0u);
    EXPECT_EQ(result.framesPlayed, frames);
    ASSERT_TRUE(result.verdict.offset);
    EXPECT_EQ(result.verdict.offset, result.expectedOffset);
    EXPECT_EQ(static_cast<uint64_t>(*result.verdict.offset), result.verdict.silenceBefore);
    ASSERT_TRUE(result.latencyFrames);
    EXPECT_EQ(*result.latencyFrames, 2.0 * buffer);
    EXPECT_EQ(result.expectedLatencyFrames, 2.0 * buffer);
    EXPECT_EQ(result.lateCycles, 0u);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LongLoopTest,
                         ::testing::Values(LongLoopCase{64, 3600}, LongLoopCase{512, 3600},
                                           LongLoopCase{4096, 3600}),
                         [](const auto& info) { return "N" + std::to_string(info.param.bufferFrames); });

TEST_F(LoopRunTest, TheMicrophoneAloneGivesSilenceAndTheLoopSaysSo) {
    LoopOptions options;
    options.clock = ClockKind::virtualTime;
    options.playIntoFeed = false;
    const LoopResult result = loopSignal(2, options);

    EXPECT_FALSE(result.matches());
    EXPECT_FALSE(result.verdict.offset);
    EXPECT_FALSE(result.verdict.inputSilent);
    EXPECT_EQ(result.verdict.silenceBefore, result.framesRecorded);
    EXPECT_GE(result.framesRecorded, 2 * 48000u);
    std::ostringstream report;
    halhost::printLoopReport(report, result, options.bufferFrames);
    EXPECT_NE(report.str().find("silent: nothing played into the Feed device came out"), std::string::npos)
        << report.str();
    EXPECT_NE(report.str().find("MISMATCH"), std::string::npos);
}

// Sample time 2^32 is where a 32-bit frame count would wrap; the loop crosses
// it in the middle of the input.
TEST_F(LoopRunTest, CrossesSampleTimeTwoToTheThirtyTwo) {
    constexpr double kTwoTo32 = 4294967296.0;
    LoopOptions options;
    options.clock = ClockKind::virtualTime;
    options.startAtSample = kTwoTo32 - 5 * kSampleRate;
    const LoopResult result = loopSignal(10, options);

    EXPECT_TRUE(result.matches()) << result.error;
    ASSERT_TRUE(result.firstPlayedSampleTime);
    EXPECT_LT(*result.firstPlayedSampleTime, kTwoTo32);
    EXPECT_GT(*result.firstPlayedSampleTime + result.framesPlayed, kTwoTo32);
    EXPECT_EQ(result.verdict.framesCompared, 10 * 48000u);
}

}  // namespace
