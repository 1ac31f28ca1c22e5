// The loopback ring position by position: the write and read paths of
// DoIOOperation checked against every word of LoopbackRing and against
// ringWriteEnd. This executable carries its own copy of the data path and of
// the state record, so a test can set the ring up as it likes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Codes.h"
#include "DriverState.h"
#include "IOFrames.h"
#include "LoopbackRing.h"
#include "Operations.h"

namespace qv {
// The record the data path works on; in the driver it lives in PlugInEntry.cpp.
DriverState driverState{};
}  // namespace qv

namespace {

using qv::driverState;
using qvtest::Frame;
using qvtest::frameFor;
using qvtest::kSilence;

using qvtest::kFeed;
using qvtest::kFeedStream;
using qvtest::kMicrophone;
using qvtest::kMicrophoneStream;
using qvtest::kPlugIn;

constexpr int64_t R = qvtest::kRingFrames;
static_assert(R == qv::kRingFrameCount, "the tests' ring is the driver's");
constexpr Float64 kNaN = std::numeric_limits<Float64>::quiet_NaN();
constexpr Float64 kInfinity = std::numeric_limits<Float64>::infinity();
// The largest double below 2^63, and the smallest double: both truncate to a
// sample time, but one far enough out that adding a block overflows.
constexpr Float64 kLastBelow2To63 = 9223372036854774784.0;  // 2^63 - 1024

// Inclusive ranges of ring positions or buffer frames.
struct Range {
    int64_t first;
    int64_t last;
};
using Ranges = std::vector<Range>;
const Ranges kNone{};
const Ranges kWholeRing{{0, R - 1}};

// What a position holds before a write: a frame no write produces (its
// left channel is negative) and that is not silence either.
Frame staleFrame(int64_t position) { return {-1.0f, static_cast<Float32>(position)}; }

std::vector<uint64_t> ringWords() {
    return {std::begin(driverState.LoopbackRing), std::end(driverState.LoopbackRing)};
}

// Compares the ring with the expected frames, naming the first few
// positions that differ.
void expectRing(const std::vector<Frame>& expected) {
    int reported = 0;
    for (int64_t p = 0; p < R && reported < 5; ++p) {
        const Frame actual = qvtest::frameOf(driverState.LoopbackRing[p]);
        if (!(actual == expected[static_cast<size_t>(p)])) {
            ADD_FAILURE() << "position " << p << " holds " << actual << ", expected "
                          << expected[static_cast<size_t>(p)];
            ++reported;
        }
    }
}

class RingTest : public testing::Test {
protected:
    // Every position stale, the end where the row wants it.
    static void setUpStale(int64_t end) {
        for (int64_t p = 0; p < R; ++p) driverState.LoopbackRing[p] = qvtest::wordOf(staleFrame(p));
        driverState.ringWriteEnd.store(end);
    }

    // The ring as rising writes of every sample time below end leave it:
    // each position holds the newest frame for its sample times, or silence
    // where no sample time below end maps to it.
    static void setUpWritten(int64_t end) {
        for (int64_t p = 0; p < R; ++p) {
            const int64_t newest = end - 1 - (((end - 1 - p) % R) + R) % R;
            driverState.LoopbackRing[p] = qvtest::wordOf(newest >= 0 ? frameFor(newest) : kSilence);
        }
        driverState.ringWriteEnd.store(end);
    }
};

// ---- The write path ----

struct WriteRow {
    std::string name;
    int64_t endBefore;
    Float64 sampleTime;
    uint32_t frames;
    Ranges silenced;
    // In the order of the block's frames: the k-th position listed holds the
    // frame of the block's first sample time plus k.
    Ranges written;
    int64_t endAfter;
};

// A write that changes nothing at all.
WriteRow dropped(std::string name, int64_t endBefore, Float64 sampleTime, uint32_t frames) {
    return {std::move(name), endBefore, sampleTime, frames, kNone, kNone, endBefore};
}

TEST_F(RingTest, WritesStoreFramesAtTheirPositionsAndSilenceGaps) {
    const std::vector<WriteRow> rows = {
        {"first block", 0, 0, 256, kNone, {{0, 255}}, 256},
        {"gap before the block", 256, 512, 128, {{256, 511}}, {{512, 639}}, 640},
        {"block across the end", R - 256, R - 256, 512, kNone, {{R - 256, R - 1}, {0, 255}}, R + 256},
        {"gap across the end", R - 36, R + 64, 100, {{R - 36, R - 1}, {0, 63}}, {{64, 163}}, R + 164},
        {"gap of a whole ring", 100, R + 600, 256, kWholeRing, {{600, 855}}, R + 856},
        {"overlapping the end", 500, 300, 512, kNone, {{300, 811}}, 812},
        {"wholly behind the end", 500, 100, 256, kNone, {{100, 355}}, 500},
        {"whole ring at 100", 0, 100, R, {{0, 99}}, {{100, R - 1}, {0, 99}}, R + 100},
        {"behind the window replaces newer frames", R + 500, 100, 256, kNone, {{100, 355}}, R + 500},
        {"fraction truncated", 0, 255.9, 1, {{0, 254}}, {{255, 255}}, 256},
        {"-0.5 truncates to 0", 0, -0.5, 256, kNone, {{0, 255}}, 256},
        {"last block before the largest sample time", 0, kLastBelow2To63, 1023, kWholeRing,
         {{R - 1024, R - 2}}, std::numeric_limits<int64_t>::max()},
        dropped("one frame more than the ring", 0, 0, R + 1),
        dropped("no frame", 0, 0, 0),
        dropped("negative sample time", 0, -1.0, 256),
        dropped("end beyond the largest sample time", 0, kLastBelow2To63, 1024),
        dropped("NaN", 0, kNaN, 256),
        dropped("infinity", 0, kInfinity, 256),
        dropped("minus infinity", 0, -kInfinity, 256),
        dropped("2^63", 0, 0x1p63, 256),
        dropped("1e300", 0, 1e300, 256),
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setUpStale(row.endBefore);
        const auto first = row.written.empty() ? 0 : static_cast<int64_t>(row.sampleTime);
        std::vector<Frame> block = qvtest::framesFor(first, std::max<uint32_t>(row.frames, 1));
        const auto cycle = qvtest::cycleAt(row.sampleTime);

        EXPECT_EQ(qv::doIOOperation(qv::FeedDevice, qv::FeedStream,
                                    kAudioServerPlugInIOOperationWriteMix, row.frames, &cycle,
                                    block.data()),
                  kAudioHardwareNoError);

        std::vector<Frame> expected(R);
        for (int64_t p = 0; p < R; ++p) expected[static_cast<size_t>(p)] = staleFrame(p);
        for (const auto& range : row.silenced) {
            for (int64_t p = range.first; p <= range.last; ++p) expected[static_cast<size_t>(p)] = kSilence;
        }
        int64_t k = 0;
        for (const auto& range : row.written) {
            for (int64_t p = range.first; p <= range.last; ++p) {
                expected[static_cast<size_t>(p)] = block[static_cast<size_t>(k++)];
            }
        }
        expectRing(expected);
        EXPECT_EQ(driverState.ringWriteEnd.load(), row.endAfter);
    }
}

// ---- The read path ----

struct ReadRow {
    std::string name;
    int64_t end;
    Float64 sampleTime;
    uint32_t frames;
    // Buffer frames that receive the frame of their sample time; every
    // other buffer frame is silent.
    Ranges filled;
};

TEST_F(RingTest, ReadsCopyTheWindowAndSilenceTheRest) {
    const std::vector<ReadRow> rows = {
        {"inside the window", 768, 512, 256, {{0, 255}}},
        {"reaching past the end", 768, 600, 256, {{0, 167}}},
        {"after the end", 768, 900, 256, kNone},
        {"before sample time 0", 768, -100, 256, {{100, 255}}},
        {"across the end of the ring", R + 200, R - 100, 256, {{0, 255}}},
        // Runs of 101 and 150 frames: the copies' four-frame steps and the
        // frames left after them.
        {"odd runs across the end of the ring", R + 200, R - 101, 251, {{0, 250}}},
        {"fewer frames than a step", 768, 512, 3, {{0, 2}}},
        {"reaching below the window", R + 500, 400, 256, {{100, 255}}},
        {"older than the window", R + 500, 100, 256, kNone},
        {"more frames than the ring", R + 500, 0, R + 4464, {{500, R + 499}}},
        {"fresh ring", 0, 0, 256, kNone},
        {"fraction truncated", 768, 767.5, 4, {{0, 0}}},
        {"NaN", 768, kNaN, 256, kNone},
        {"infinity", 768, kInfinity, 256, kNone},
        {"minus infinity", 768, -kInfinity, 256, kNone},
        {"2^63", 768, 0x1p63, 256, kNone},
        {"-1e300", 768, -1e300, 256, kNone},
        {"the smallest sample time", 768, -0x1p63, 256, kNone},
        {"end beyond the largest sample time", 768, kLastBelow2To63, 4096, kNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setUpWritten(row.end);
        const auto ringBefore = ringWords();
        std::vector<Frame> buffer(row.frames, Frame{-123.0f, 456.0f});
        const auto cycle = qvtest::cycleAt(row.sampleTime);

        EXPECT_EQ(qv::doIOOperation(qv::MicrophoneDevice, qv::MicrophoneStream,
                                    kAudioServerPlugInIOOperationReadInput, row.frames, &cycle,
                                    buffer.data()),
                  kAudioHardwareNoError);

        std::vector<Frame> expected(row.frames, kSilence);
        for (const auto& range : row.filled) {
            for (int64_t i = range.first; i <= range.last; ++i) {
                expected[static_cast<size_t>(i)] = frameFor(static_cast<int64_t>(row.sampleTime) + i);
            }
        }
        int reported = 0;
        for (size_t i = 0; i < buffer.size() && reported < 5; ++i) {
            if (!(buffer[i] == expected[i])) {
                ADD_FAILURE() << "buffer frame " << i << " is " << buffer[i] << ", expected "
                              << expected[i];
                ++reported;
            }
        }
        EXPECT_EQ(ringWords(), ringBefore) << "a read changed the ring";
        EXPECT_EQ(driverState.ringWriteEnd.load(), row.end);
    }
}

TEST_F(RingTest, ReadOfNoFrameLeavesTheBufferAlone) {
    setUpWritten(768);
    Frame buffer{-123.0f, 456.0f};
    const auto cycle = qvtest::cycleAt(0);
    EXPECT_EQ(qv::doIOOperation(qv::MicrophoneDevice, qv::MicrophoneStream,
                                kAudioServerPlugInIOOperationReadInput, 0, &cycle, &buffer),
              kAudioHardwareNoError);
    EXPECT_EQ(buffer, (Frame{-123.0f, 456.0f}));
}

// ---- Checks before either path ----

struct CheckRow {
    std::string name;
    AudioObjectID device;
    AudioObjectID stream;
    UInt32 operation;
    bool nullCycle;
    bool nullBuffer;
    OSStatus status;
};

TEST_F(RingTest, RefusedOrUnperformedOperationsTouchNothing) {
    constexpr UInt32 kRead = kAudioServerPlugInIOOperationReadInput;
    constexpr UInt32 kWrite = kAudioServerPlugInIOOperationWriteMix;
    const std::vector<CheckRow> rows = {
        {"plug-in as device", kPlugIn, kMicrophoneStream, kRead, false, false, kAudioHardwareBadObjectError},
        {"stream as device", kMicrophoneStream, kMicrophoneStream, kRead, false, false, kAudioHardwareBadObjectError},
        {"Feed stream as device", kFeedStream, kFeedStream, kWrite, false, false, kAudioHardwareBadObjectError},
        {"unknown object", 0, kFeedStream, kWrite, true, true, kAudioHardwareBadObjectError},
        {"microphone with the Feed stream", kMicrophone, kFeedStream, kRead, false, false, kAudioHardwareBadStreamError},
        {"Feed with the microphone stream", kFeed, kMicrophoneStream, kWrite, false, false, kAudioHardwareBadStreamError},
        {"microphone with the plug-in", kMicrophone, kPlugIn, kRead, false, false, kAudioHardwareBadStreamError},
        {"microphone with itself", kMicrophone, kMicrophone, kRead, false, false, kAudioHardwareBadStreamError},
        {"microphone with the Feed device", kMicrophone, kFeed, kRead, false, false, kAudioHardwareBadStreamError},
        {"Feed with the plug-in", kFeed, kPlugIn, kWrite, false, false, kAudioHardwareBadStreamError},
        {"Feed with the microphone", kFeed, kMicrophone, kWrite, false, false, kAudioHardwareBadStreamError},
        {"Feed with itself", kFeed, kFeed, kWrite, false, false, kAudioHardwareBadStreamError},
        {"wrong stream before null cycle", kMicrophone, kFeedStream, kRead, true, true, kAudioHardwareBadStreamError},
        {"read without cycle", kMicrophone, kMicrophoneStream, kRead, true, false, kAudioHardwareIllegalOperationError},
        {"read without buffer", kMicrophone, kMicrophoneStream, kRead, false, true, kAudioHardwareIllegalOperationError},
        {"write without cycle", kFeed, kFeedStream, kWrite, true, false, kAudioHardwareIllegalOperationError},
        {"write without buffer", kFeed, kFeedStream, kWrite, false, true, kAudioHardwareIllegalOperationError},
        {"microphone asked to write", kMicrophone, kMicrophoneStream, kWrite, false, false, kAudioHardwareNoError},
        {"Feed asked to read", kFeed, kFeedStream, kRead, false, false, kAudioHardwareNoError},
        {"microphone asked to convert", kMicrophone, kMicrophoneStream, kAudioServerPlugInIOOperationConvertInput, false, false,
         kAudioHardwareNoError},
        {"Feed asked to mix", kFeed, kFeedStream, kAudioServerPlugInIOOperationMixOutput, false, false,
         kAudioHardwareNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setUpStale(768);
        const auto ringBefore = ringWords();
        // Frames a write would store, over positions a read would copy.
        std::vector<Frame> buffer = qvtest::framesFor(0, 256);
        const auto original = buffer;
        const auto cycle = qvtest::cycleAt(256);

        EXPECT_EQ(qv::doIOOperation(row.device, row.stream, row.operation, 256,
                                    row.nullCycle ? nullptr : &cycle,
                                    row.nullBuffer ? nullptr : buffer.data()),
                  row.status);
        EXPECT_EQ(ringWords(), ringBefore);
        EXPECT_EQ(driverState.ringWriteEnd.load(), 768);
        EXPECT_EQ(buffer, original);
    }
}

// ---- The reset StartIO performs ----

TEST_F(RingTest, ResetClearsEveryFrameAndTheEnd) {
    setUpStale(R + 500);
    qv::resetLoopbackRing();
    EXPECT_EQ(ringWords(), std::vector<uint64_t>(R, 0));
    EXPECT_EQ(driverState.ringWriteEnd.load(), 0);
}

}  // namespace
