// Host times of sample times: rounded up to the next tick, so a thread woken
// at one never runs a cycle early; the same rounding on the fast path for
// ordinary times as on the careful one for the rest.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "io/DeviceTimeline.h"

namespace {

using halhost::DeviceTimeline;

struct TimelineCase {
    const char* name;
    Float64 ticksPerFrame;
    Float64 zeroSampleTime;
    uint64_t zeroHostTime;
    Float64 sampleTime;
    uint64_t hostTime;
};

class HostTimeTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(HostTimeTest, RoundsUpToTheNextTick) {
    const TimelineCase& c = GetParam();
    DeviceTimeline timeline(c.ticksPerFrame);
    timeline.learn(c.zeroSampleTime, c.zeroHostTime);
    EXPECT_EQ(timeline.hostTimeOf(c.sampleTime), c.hostTime);
}

constexpr Float64 kNanosecondsAt48k = 1e9 / 48000;  // 20833.33... ticks a frame

INSTANTIATE_TEST_SUITE_P(
    Cases, HostTimeTest,
    ::testing::Values(
        // One frame is 20833.33 ticks: its start rounds up to 20834.
        TimelineCase{"OneFrame", kNanosecondsAt48k, 0, 1000, 1, 1000 + 20834},
        // Three frames are 62500 ticks exactly: nothing to round.
        TimelineCase{"WholeTicks", kNanosecondsAt48k, 0, 1000, 3, 1000 + 62500},
        TimelineCase{"AtTheZeroTimeStamp", kNanosecondsAt48k, 16384, 5000, 16384, 5000},
        // Before the zero time stamp: -20833.33 rounds up to -20833.
        TimelineCase{"OneFrameBefore", kNanosecondsAt48k, 16384, 50000, 16383, 50000 - 20833},
        TimelineCase{"BeforeTheClocksStart", kNanosecondsAt48k, 16384, 100, 0, 0},
        // Past 2^52 ticks every Float64 is whole; the careful path keeps it.
        TimelineCase{"BeyondExactFractions", 1.0, 0, 7, 0x1p53, 7 + (uint64_t{1} << 53)},
        TimelineCase{"JustBelowExactFractions", 1.0, 0, 0, 0x1p52 - 0.5, uint64_t{1} << 52}),
    [](const auto& info) { return std::string(info.param.name); });

// The fast path against the library's rounding, over times a long run
// meets: every buffer boundary of an hour at 48 kHz, and the input and
// output times around it.
TEST(HostTimeTest, AgreesWithCeilOverAnHourOfBoundaries) {
    DeviceTimeline timeline(kNanosecondsAt48k);
    const uint64_t zeroHostTime = 123456789;
    timeline.learn(0, zeroHostTime);
    uint64_t differing = 0;
    for (Float64 t = 0; t < 3600 * 48000.0; t += 512) {
        for (const Float64 s : {t, t - 512 - 24, t + 512 + 24}) {
            const Float64 ticks = std::ceil(s * kNanosecondsAt48k);
            const uint64_t expected =
                ticks <= 0 ? zeroHostTime - static_cast<uint64_t>(-ticks) : zeroHostTime + static_cast<uint64_t>(ticks);
            differing += timeline.hostTimeOf(s) != expected;
        }
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
