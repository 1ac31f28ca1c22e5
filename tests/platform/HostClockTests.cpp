// The stand-in host clock: the monotonic system clock unless pinned, and a
// timebase that tests and the HAL host may change.

#include <QuorviaPlatform/HostClock.h>
#include <gtest/gtest.h>
#include <mach/mach_time.h>
#include <time.h>

namespace {

// The seconds are widened to 64 bits before the multiplication, so 2 s and 5 ns give 2000000005
// without overflow.
uint64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

class HostClock : public ::testing::Test {
protected:
    // A pin or timebase outlives the test that set it, so both are undone here, even after a
    // failed expectation.
    void TearDown() override {
        QVHostClockRelease();
        QVHostClockSetTimebase(1, 1);
    }
};

TEST_F(HostClock, FollowsTheMonotonicClockInNanoseconds) {
    // The reading is bracketed by two system readings; equality is allowed because successive
    // calls may return the same nanosecond.
    const uint64_t before = monotonicNow();
    const uint64_t reading = mach_absolute_time();
    const uint64_t after = monotonicNow();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST_F(HostClock, PinnedClockAnswersExactlyWhatWasSet) {
    struct Step {
        const char* action;
        void (*apply)();
        uint64_t expected;
    };
    // The steps share one clock and build on each other, so their order matters: 1000 advanced by
    // 24 gives 1024. The last step starts at UINT64_MAX - 10, where adding 1000 would wrap round
    // to 989; the expected value stops at UINT64_MAX - 1 instead.
    const Step steps[] = {
        {"pin", [] { QVHostClockPin(1000); }, 1000},
        {"advance", [] { QVHostClockAdvance(24); }, 1024},
        {"advance by nothing", [] { QVHostClockAdvance(0); }, 1024},
        {"pin back in time", [] { QVHostClockPin(7); }, 7},
        {"pin at zero", [] { QVHostClockPin(0); }, 0},
        {"advance to the far future", [] { QVHostClockAdvance(UINT64_MAX - 10); }, UINT64_MAX - 10},
        {"advance saturates", [] { QVHostClockAdvance(1000); }, UINT64_MAX - 1},
    };
    for (const Step& step : steps) {
        step.apply();
        EXPECT_EQ(mach_absolute_time(), step.expected) << step.action;
        // A second read shows that reading does not move a pinned clock.
        EXPECT_EQ(mach_absolute_time(), step.expected) << step.action << ", read again";
    }
}

TEST_F(HostClock, ReleaseReturnsToTheSystemClock) {
    QVHostClockPin(5);
    QVHostClockRelease();
    const uint64_t before = monotonicNow();
    const uint64_t reading = mach_absolute_time();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, monotonicNow());
}

// The advance starts from the system time at the moment of the call, which lies between before and
// after, so the pinned value must lie between those two plus one second.
TEST_F(HostClock, AdvancingAReleasedClockPinsItFromNow) {
    const uint64_t before = monotonicNow();
    QVHostClockAdvance(1000000000);
    const uint64_t after = monotonicNow();
    const uint64_t pinned = mach_absolute_time();
    EXPECT_GE(pinned, before + 1000000000);
    EXPECT_LE(pinned, after + 1000000000);
    EXPECT_EQ(mach_absolute_time(), pinned) << "the clock stays where it was pinned";
}

TEST_F(HostClock, TimebaseChangesOnlyToNonZeroFactors) {
    struct Row {
        uint32_t numer;
        uint32_t denom;
        uint32_t expectedNumer;
        uint32_t expectedDenom;
    };
    // Rows with a zero factor expect 125/3 because the second row set it and they must leave it
    // unchanged; reordering the rows changes what they should expect.
    const Row rows[] = {
        {1, 1, 1, 1},
        {125, 3, 125, 3},  // Apple silicon
        {0, 3, 125, 3},
        {7, 0, 125, 3},
        {0, 0, 125, 3},
        {UINT32_MAX, 1, UINT32_MAX, 1},
    };
    for (const Row& row : rows) {
        QVHostClockSetTimebase(row.numer, row.denom);
        mach_timebase_info_data_t info{};
        EXPECT_EQ(mach_timebase_info(&info), KERN_SUCCESS);
        EXPECT_EQ(info.numer, row.expectedNumer) << row.numer << "/" << row.denom;
        EXPECT_EQ(info.denom, row.expectedDenom) << row.numer << "/" << row.denom;
    }
    EXPECT_NE(mach_timebase_info(nullptr), KERN_SUCCESS);
}

}  // namespace
