// The device clock as the engine drives it in virtual time: a Feed device
// stopped and started again while the microphone runs stays on the
// microphone's timeline; both stopped, the next start begins a new one.

#include <gtest/gtest.h>
#include <mach/mach_time.h>

#include <cstring>
#include <limits>

#include "DriverCopy.h"
#include "DriverFacts.h"
#include "io/IOEngine.h"
#include "sound/TestSignal.h"

namespace {

using halhost::IOClient;
using halhost::IOCycle;

using qvtest::kFeed;
using qvtest::kMicrophone;
constexpr uint32_t kBuffer = 512;

// Plays, for every output sample time s, the test signal's frame s: where a
// frame comes out tells at which sample time it was played.
class SampleTimePlayer final : public IOClient {
public:
    explicit SampleTimePlayer(Float64 until) : until_(until) {}
    bool process(const IOCycle& cycle) override {
        const auto first = static_cast<uint64_t>(cycle.outputSampleTime);
        for (uint32_t i = 0; i < cycle.frames; ++i) {
            halhost::testSignalFrame(first + i, cycle.output[2 * i], cycle.output[2 * i + 1]);
        }
        return cycle.cycleSampleTime + cycle.frames < until_;
    }

private:
    Float64 until_;
};

// Checks every sounding frame against the frame played at its sample time.
class SampleTimeRecorder final : public IOClient {
public:
    bool process(const IOCycle& cycle) override {
        if (!firstInputTime) firstInputTime = cycle.inputSampleTime;
        for (uint32_t i = 0; i < cycle.frames; ++i) {
            const float* frame = cycle.input + 2 * i;
            uint64_t bits = 0;
            std::memcpy(&bits, frame, sizeof bits);
            if (bits == 0) continue;  // silence: nothing was played there
            float left = 0;
            float right = 0;
            halhost::testSignalFrame(static_cast<uint64_t>(cycle.inputSampleTime) + i, left, right);
            const bool same = std::memcmp(&left, &frame[0], 4) == 0 && std::memcmp(&right, &frame[1], 4) == 0;
            (same ? onTimeline : offTimeline) += 1;
        }
        return cycle.cycleSampleTime + cycle.frames < until;
    }

    Float64 until = std::numeric_limits<Float64>::infinity();
    std::optional<Float64> firstInputTime;
    uint64_t onTimeline = 0;
    uint64_t offTimeline = 0;
};

TEST(EngineTimelineTest, FeedRestartKeepsTheTimelineAndAFullStopReanchors) {
    qvtest::DriverCopy plugIn;
    plugIn.initialize();
    const auto engine = halhost::makeVirtualTimeEngine(plugIn.driver(), kBuffer);
    constexpr std::chrono::hours kNoLimit{1};

    // The microphone listens; the Feed plays 100 buffers, then goes away.
    SampleTimeRecorder recorder;
    recorder.until = 200.0 * kBuffer;
    engine->start(kMicrophone, recorder);
    SampleTimePlayer firstPlay(100.0 * kBuffer);
    engine->start(kFeed, firstPlay);
    ASSERT_TRUE(engine->runUntilDone(kMicrophone, kNoLimit));
    engine->stop(kFeed);
    const uint64_t beforeRestart = recorder.onTimeline;
    EXPECT_GT(beforeRestart, 90u * kBuffer);

    // The Feed comes back while the microphone still runs: what it plays
    // comes out at the sample time it was played at.
    SampleTimePlayer secondPlay(400.0 * kBuffer);
    engine->start(kFeed, secondPlay);
    recorder.until = 400.0 * kBuffer;
    engine->resume(kMicrophone);
    ASSERT_TRUE(engine->runUntilDone(kMicrophone, kNoLimit));
    EXPECT_GT(recorder.onTimeline - beforeRestart, 150u * kBuffer);
    EXPECT_EQ(recorder.offTimeline, 0u);

    // Both stop: the next start anchors sample time 0 at the current time.
    engine->stop(kFeed);
    engine->stop(kMicrophone);
    SampleTimeRecorder afterRestart;
    afterRestart.until = 4.0 * kBuffer;
    engine->start(kMicrophone, afterRestart);
    Float64 sampleTime = -1;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    ASSERT_EQ(plugIn.table().GetZeroTimeStamp(plugIn.driver(), kMicrophone, 0, &sampleTime, &hostTime, &seed), 0);
    EXPECT_EQ(sampleTime, 0.0);
    EXPECT_EQ(hostTime, mach_absolute_time());
    ASSERT_TRUE(engine->runUntilDone(kMicrophone, kNoLimit));
    EXPECT_EQ(afterRestart.firstInputTime, -1.0 * kBuffer);
    // The ring was cleared with the new anchor: nothing of the old run.
    EXPECT_EQ(afterRestart.onTimeline + afterRestart.offTimeline, 0u);
}

}  // namespace
