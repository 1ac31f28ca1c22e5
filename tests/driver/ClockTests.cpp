// The shared device clock and the IO runs that anchor it, through the
// driver's table with the stand-in host clock pinned: zero time stamps to
// the tick, the idle and running states, which operations each device does,
// and the refusal of anything that is not one of the two devices.

#include <QuorviaPlatform/HostClock.h>
#include <gtest/gtest.h>
#include <mach/mach_time.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "DriverCopy.h"
#include "IOFrames.h"

namespace {

using qvtest::DriverCopy;
using qvtest::Frame;

using qvtest::kFeed;
using qvtest::kMicrophone;
constexpr int64_t R = qvtest::kRingFrames;
// Our objects that are not devices.
constexpr AudioObjectID kNotDevices[] = {qvtest::kPlugIn, qvtest::kMicrophoneStream, qvtest::kFeedStream};
constexpr UInt64 kAnchor = 1'000'000'000'000;
// One zero time-stamp period in host ticks: 16384 frames at 48000 Hz.
// Timebase 125/3: 500 ticks a frame, exactly.
constexpr UInt64 kPeriod125Over3 = 8'192'000;
// Timebase 1/1: 20833.33... ticks a frame; the period truncated, and two
// periods truncated.
constexpr UInt64 kPeriod1Over1 = 341'333'333;
constexpr UInt64 kTwoPeriods1Over1 = 682'666'666;

struct Stamp {
    OSStatus status;
    Float64 sampleTime;
    UInt64 hostTime;
    UInt64 seed;
};

Stamp zeroTimeStamp(const DriverCopy& copy, AudioObjectID device) {
    Stamp stamp{};
    stamp.status = copy.table().GetZeroTimeStamp(copy.driver(), device, 0, &stamp.sampleTime,
                                                 &stamp.hostTime, &stamp.seed);
    return stamp;
}

// Both devices must give the same stamp; returns the microphone's.
Stamp sharedZeroTimeStamp(const DriverCopy& copy) {
    const Stamp microphone = zeroTimeStamp(copy, kMicrophone);
    const Stamp feed = zeroTimeStamp(copy, kFeed);
    EXPECT_EQ(microphone.status, kAudioHardwareNoError);
    EXPECT_EQ(feed.status, kAudioHardwareNoError);
    EXPECT_EQ(feed.sampleTime, microphone.sampleTime);
    EXPECT_EQ(feed.hostTime, microphone.hostTime);
    EXPECT_EQ(feed.seed, microphone.seed);
    return microphone;
}

void expectStamp(const DriverCopy& copy, Float64 sampleTime, UInt64 hostTime) {
    const Stamp stamp = sharedZeroTimeStamp(copy);
    EXPECT_EQ(stamp.sampleTime, sampleTime);
    EXPECT_EQ(stamp.hostTime, hostTime);
    EXPECT_EQ(stamp.seed, 1u);
}

// Each test leaves the one host clock of the process as it found it.
class ClockTest : public testing::Test {
protected:
    void TearDown() override {
        QVHostClockRelease();
        QVHostClockSetTimebase(1, 1);
    }

    // A driver loaded and initialised under the given timebase.
    static void load(DriverCopy& copy, uint32_t numer, uint32_t denom) {
        QVHostClockSetTimebase(numer, denom);
        copy.initialize();
    }

    static OSStatus start(const DriverCopy& copy, AudioObjectID device) {
        return copy.table().StartIO(copy.driver(), device, 0);
    }
    static OSStatus stop(const DriverCopy& copy, AudioObjectID device) {
        return copy.table().StopIO(copy.driver(), device, 0);
    }
};

struct StampRow {
    std::string name;
    uint32_t numer;
    uint32_t denom;
    // Host time of the call, from the anchor.
    int64_t now;
    Float64 sampleTime;
    // Host time of the stamp, from the anchor.
    UInt64 hostTime;
};

TEST_F(ClockTest, ZeroTimeStampIsTheLatestCrossingAtOrBeforeNow) {
    const std::vector<StampRow> rows = {
        {"1/1 at the anchor", 1, 1, 0, 0.0, 0},
        {"1/1 before the anchor", 1, 1, -1, 0.0, 0},
        {"1/1 long before the anchor", 1, 1, -1'000'000'000, 0.0, 0},
        {"1/1 one period truncated", 1, 1, kPeriod1Over1, 0.0, 0},
        {"1/1 one tick later", 1, 1, kPeriod1Over1 + 1, 16384.0, kPeriod1Over1},
        {"1/1 one second", 1, 1, 1'000'000'000, 32768.0, kTwoPeriods1Over1},
        {"125/3 at the anchor", 125, 3, 0, 0.0, 0},
        {"125/3 before the anchor", 125, 3, -1, 0.0, 0},
        {"125/3 one tick short of a period", 125, 3, kPeriod125Over3 - 1, 0.0, 0},
        {"125/3 one period", 125, 3, kPeriod125Over3, 16384.0, kPeriod125Over3},
        {"125/3 ten periods and a bit", 125, 3, 10 * kPeriod125Over3 + 5, 163840.0,
         10 * kPeriod125Over3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DriverCopy copy;
        load(copy, row.numer, row.denom);
        QVHostClockPin(kAnchor);
        ASSERT_EQ(start(copy, kFeed), kAudioHardwareNoError);
        QVHostClockPin(static_cast<UInt64>(static_cast<int64_t>(kAnchor) + row.now));
        expectStamp(copy, row.sampleTime, kAnchor + row.hostTime);
    }
}

// Where the arithmetic would leave 64 bits: timebases and uptimes no Mac
// has, with the host clock at the last tick it can be pinned to. The clock
// then stays at its last period and the host time at the top of the host
// clock; the two rows at real timebases are exact as everywhere else.
struct EdgeRow {
    std::string name;
    uint32_t numer;
    uint32_t denom;
    UInt64 anchor;
    UInt64 now;
    UInt64 sampleTime;  // whole, so that the row shows every digit
    UInt64 hostTime;
};

TEST_F(ClockTest, ArithmeticPastSixtyFourBitsSaturates) {
    constexpr UInt64 kTop = UINT64_MAX - 1;
    constexpr UInt64 kHalf = UINT64_C(1) << 63;
    // (2^64 - 1) / 16384 periods of 16384 frames.
    constexpr UInt64 kLastSampleTime = UINT64_C(18446744073709535232);
    const std::vector<EdgeRow> rows = {
        {"1/1 from 0 to the top: exact", 1, 1, 0, kTop, 885443715530752, 18446744073557331968u},
        {"125/3 from 2^63 to the top: exact", 125, 3, kHalf, kTop, 18446744073699328,
         18446744073704439808u},
        // 4 ticks a frame: the host time of the period at 2^64 has no UInt64.
        {"15625/3 from 0: host time saturates", 15625, 3, 0, kTop, UINT64_C(1) << 62, UINT64_MAX},
        // The same period's host time 2^63 past an anchor at 2^63 wrapped to 0.
        {"15625/3 from 2^63: host time saturates, not wraps", 15625, 3, kHalf, kTop,
         UINT64_C(1) << 61, UINT64_MAX},
        // Some 5.4e15 periods: their frames wrapped past 2^64.
        {"100000/1: the period count saturates", 100000, 1, 0, kTop, kLastSampleTime,
         3843071682022819840u},
        // Some 2.3e20 periods, past 2^64: the clock stayed at its anchor.
        {"2^32-1/1: the period count saturates", 0xFFFFFFFF, 1, 0, kTop, kLastSampleTime,
         89478485354166u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DriverCopy copy;
        load(copy, row.numer, row.denom);
        QVHostClockPin(row.anchor);
        ASSERT_EQ(start(copy, kFeed), kAudioHardwareNoError);
        QVHostClockPin(row.now);
        ASSERT_EQ(mach_absolute_time(), row.now);
        expectStamp(copy, static_cast<Float64>(row.sampleTime), row.hostTime);
    }
}

TEST_F(ClockTest, BeforeTheFirstStartTheClockCountsFromHostTimeZero) {
    DriverCopy copy;
    load(copy, 125, 3);
    QVHostClockPin(3 * kPeriod125Over3 + 7);
    expectStamp(copy, 3 * 16384.0, 3 * kPeriod125Over3);
}

// Before Initialize there are no ticks per frame yet; the clock must not
// divide by zero and answers with its anchor.
TEST_F(ClockTest, BeforeInitializeTheClockStaysAtItsAnchor) {
    DriverCopy copy;
    QVHostClockPin(kAnchor);
    ASSERT_EQ(start(copy, kMicrophone), kAudioHardwareNoError);
    QVHostClockPin(kAnchor + 1'000'000'000);
    expectStamp(copy, 0.0, kAnchor);
}

// The feed starts, the microphone joins, the feed stops and restarts, both
// stop, and a start from idle re-anchors the clock and clears the ring.
TEST_F(ClockTest, OnlyAStartFromIdleReanchorsAndClears) {
    DriverCopy copy;
    load(copy, 125, 3);
    const auto driver = copy.driver();
    // In the window before and after every step: the frames at R + 1000.
    const auto expectFramesKept = [&] {
        EXPECT_EQ(qvtest::readMicrophoneFrames(driver, R + 1000, 256), qvtest::framesFor(R + 1000, 256));
    };

    QVHostClockPin(kAnchor);
    ASSERT_EQ(start(copy, kFeed), kAudioHardwareNoError);
    expectStamp(copy, 0.0, kAnchor);
    // More than a ring's worth, so that the end of the written frames lies
    // past the ring's length.
    for (int64_t s = 0; s < R + 5000; s += 4096) {
        ASSERT_EQ(qvtest::writeFeedFrames(driver, s, qvtest::framesFor(s, 4096)), kAudioHardwareNoError);
    }
    expectFramesKept();

    QVHostClockAdvance(3 * kPeriod125Over3 + 1);
    ASSERT_EQ(start(copy, kMicrophone), kAudioHardwareNoError);
    expectStamp(copy, 3 * 16384.0, kAnchor + 3 * kPeriod125Over3);
    expectFramesKept();

    ASSERT_EQ(stop(copy, kFeed), kAudioHardwareNoError);
    ASSERT_EQ(start(copy, kFeed), kAudioHardwareNoError);
    expectStamp(copy, 3 * 16384.0, kAnchor + 3 * kPeriod125Over3);
    expectFramesKept();

    ASSERT_EQ(stop(copy, kFeed), kAudioHardwareNoError);
    ASSERT_EQ(stop(copy, kMicrophone), kAudioHardwareNoError);
    // Stopping resets nothing; a stop with the count at zero is accepted.
    ASSERT_EQ(stop(copy, kMicrophone), kAudioHardwareNoError);
    ASSERT_EQ(stop(copy, kFeed), kAudioHardwareNoError);
    expectStamp(copy, 3 * 16384.0, kAnchor + 3 * kPeriod125Over3);
    expectFramesKept();

    QVHostClockAdvance(2 * kPeriod125Over3);
    const UInt64 restart = mach_absolute_time();
    ASSERT_EQ(start(copy, kMicrophone), kAudioHardwareNoError);
    expectStamp(copy, 0.0, restart);
    EXPECT_EQ(qvtest::readMicrophoneFrames(driver, R + 1000, 256), std::vector<Frame>(256));
    // The end went back to 0 too: frames written from 0 on are inside the
    // window again (with the old end they would be older than it).
    ASSERT_EQ(qvtest::writeFeedFrames(driver, 0, qvtest::framesFor(0, 100)), kAudioHardwareNoError);
    EXPECT_EQ(qvtest::readMicrophoneFrames(driver, 0, 100), qvtest::framesFor(0, 100));
}

// ---- Which operations each device performs ----

struct WillDoRow {
    std::string name;
    AudioObjectID device;
    UInt32 operation;
    Boolean willDo;
};

TEST_F(ClockTest, EachDeviceDoesItsOneOperationInPlace) {
    const std::vector<WillDoRow> rows = {
        {"microphone reads", kMicrophone, kAudioServerPlugInIOOperationReadInput, true},
        {"Feed writes", kFeed, kAudioServerPlugInIOOperationWriteMix, true},
        {"microphone does not write", kMicrophone, kAudioServerPlugInIOOperationWriteMix, false},
        {"Feed does not read", kFeed, kAudioServerPlugInIOOperationReadInput, false},
        {"microphone does not convert", kMicrophone, kAudioServerPlugInIOOperationConvertInput, false},
        {"Feed does not mix", kFeed, kAudioServerPlugInIOOperationMixOutput, false},
        {"no cycle operation", kMicrophone, kAudioServerPlugInIOOperationCycle, false},
    };
    DriverCopy copy;
    copy.initialize();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Boolean willDo = 77;
        Boolean inPlace = 77;
        EXPECT_EQ(copy.table().WillDoIOOperation(copy.driver(), row.device, 0, row.operation, &willDo,
                                                 &inPlace),
                  kAudioHardwareNoError);
        EXPECT_EQ(willDo, row.willDo);
        EXPECT_EQ(inPlace, true);
        // Either answer alone, the other pointer null.
        willDo = 77;
        inPlace = 77;
        EXPECT_EQ(copy.table().WillDoIOOperation(copy.driver(), row.device, 0, row.operation, &willDo,
                                                 nullptr),
                  kAudioHardwareNoError);
        EXPECT_EQ(copy.table().WillDoIOOperation(copy.driver(), row.device, 0, row.operation, nullptr,
                                                 &inPlace),
                  kAudioHardwareNoError);
        EXPECT_EQ(willDo, row.willDo);
        EXPECT_EQ(inPlace, true);
        EXPECT_EQ(copy.table().WillDoIOOperation(copy.driver(), row.device, 0, row.operation, nullptr,
                                                 nullptr),
                  kAudioHardwareNoError);
    }
}

TEST_F(ClockTest, BeginAndEndAcceptEveryOperation) {
    DriverCopy copy;
    copy.initialize();
    const auto& table = copy.table();
    for (AudioObjectID device : {kMicrophone, kFeed}) {
        for (UInt32 operation : std::initializer_list<UInt32>{
                 kAudioServerPlugInIOOperationThread, kAudioServerPlugInIOOperationReadInput,
                 kAudioServerPlugInIOOperationWriteMix, 0}) {
            EXPECT_EQ(table.BeginIOOperation(copy.driver(), device, 0, operation, 512, nullptr),
                      kAudioHardwareNoError);
            EXPECT_EQ(table.EndIOOperation(copy.driver(), device, 0, operation, 512, nullptr),
                      kAudioHardwareNoError);
        }
    }
}

// ---- Objects that are not one of the two devices ----

struct Call {
    std::string name;
    // Calls the entry point of `table` with `driver` and `object`.
    OSStatus (*invoke)(const AudioServerPlugInDriverInterface& table, AudioServerPlugInDriverRef driver,
                       AudioObjectID object);
};

const std::vector<Call> kIOCalls = {
    {"StartIO", [](auto& t, auto d, auto o) { return t.StartIO(d, o, 0); }},
    {"StopIO", [](auto& t, auto d, auto o) { return t.StopIO(d, o, 0); }},
    {"GetZeroTimeStamp",
     [](auto& t, auto d, auto o) {
         Float64 sampleTime = -7;
         UInt64 hostTime = 7;
         UInt64 seed = 7;
         const OSStatus status = t.GetZeroTimeStamp(d, o, 0, &sampleTime, &hostTime, &seed);
         EXPECT_EQ(sampleTime, -7);
         EXPECT_EQ(hostTime, 7u);
         EXPECT_EQ(seed, 7u);
         return status;
     }},
    {"WillDoIOOperation",
     [](auto& t, auto d, auto o) {
         Boolean willDo = 7;
         Boolean inPlace = 7;
         const OSStatus status =
             t.WillDoIOOperation(d, o, 0, kAudioServerPlugInIOOperationReadInput, &willDo, &inPlace);
         EXPECT_EQ(willDo, 7);
         EXPECT_EQ(inPlace, 7);
         return status;
     }},
    {"BeginIOOperation",
     [](auto& t, auto d, auto o) {
         return t.BeginIOOperation(d, o, 0, kAudioServerPlugInIOOperationReadInput, 512, nullptr);
     }},
    {"EndIOOperation",
     [](auto& t, auto d, auto o) {
         return t.EndIOOperation(d, o, 0, kAudioServerPlugInIOOperationReadInput, 512, nullptr);
     }},
    {"DoIOOperation",
     [](auto& t, auto d, auto o) {
         std::vector<Frame> buffer = qvtest::framesFor(0, 16);
         const auto cycle = qvtest::cycleAt(0);
         const OSStatus status = t.DoIOOperation(d, o, o + 1, 0, kAudioServerPlugInIOOperationReadInput,
                                                 16, &cycle, buffer.data(), nullptr);
         EXPECT_EQ(buffer, qvtest::framesFor(0, 16));
         return status;
     }},
};

TEST_F(ClockTest, OnlyTheTwoDevicesOfThisDriverAreServed) {
    DriverCopy copy;
    copy.initialize();
    DriverCopy other;
    other.initialize();
    for (const auto& call : kIOCalls) {
        SCOPED_TRACE(call.name);
        for (AudioObjectID object : {0u, qvtest::kPlugIn, qvtest::kMicrophoneStream, qvtest::kFeedStream, 6u}) {
            SCOPED_TRACE("object " + std::to_string(object));
            EXPECT_EQ(call.invoke(copy.table(), copy.driver(), object), kAudioHardwareBadObjectError);
        }
        // A driver reference that is not this image's own, for both devices.
        for (AudioObjectID device : {kMicrophone, kFeed}) {
            EXPECT_EQ(call.invoke(copy.table(), other.driver(), device), kAudioHardwareBadObjectError);
        }
    }
}

// A refused StartIO anchors nothing, and a refused StopIO ends no run.
TEST_F(ClockTest, RefusedStartsAndStopsLeaveTheClockAlone) {
    DriverCopy copy;
    load(copy, 125, 3);
    QVHostClockPin(kAnchor);
    for (AudioObjectID object : kNotDevices) EXPECT_EQ(start(copy, object), kAudioHardwareBadObjectError);
    // Still counting from host time 0.
    expectStamp(copy, 122070 * 16384.0, 122070 * kPeriod125Over3);

    ASSERT_EQ(start(copy, kFeed), kAudioHardwareNoError);
    for (AudioObjectID object : kNotDevices) EXPECT_EQ(stop(copy, object), kAudioHardwareBadObjectError);
    QVHostClockAdvance(kPeriod125Over3);
    // The feed still runs, so the microphone joins the running clock.
    ASSERT_EQ(start(copy, kMicrophone), kAudioHardwareNoError);
    expectStamp(copy, 16384.0, kAnchor + kPeriod125Over3);
}

}  // namespace
