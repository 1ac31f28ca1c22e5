// End to end through the driver's table, as the host runs it: what the Feed
// device is given at an output sample time comes back from the microphone
// device at the same input sample time, over several laps of the ring, with
// silence where the feed paused.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "DriverCopy.h"
#include "IOFrames.h"

namespace {

using qvtest::Frame;

constexpr int64_t R = qvtest::kRingFrames;
constexpr int64_t kCycle = 512;

TEST(IOLoopback, FramesComeBackAtTheirSampleTimesWithSilenceWhereTheFeedPaused) {
    qvtest::DriverCopy copy;
    copy.initialize();
    const auto driver = copy.driver();
    ASSERT_EQ(copy.table().StartIO(driver, qvtest::kFeed, 0), kAudioHardwareNoError);
    ASSERT_EQ(copy.table().StartIO(driver, qvtest::kMicrophone, 0), kAudioHardwareNoError);

    // Cycles in which the feed gives nothing: at the start, inside the
    // first lap, and in later laps where the positions still hold frames of
    // a lap before, which must not come back.
    const std::set<int64_t> paused = {0, 1, 7, 8, 9, 130, 131, 132, 200, 385};
    const auto played = [&](int64_t sampleTime) { return paused.count(sampleTime / kCycle) == 0; };
    const int64_t cycles = 3 * R / kCycle + 17;

    // The microphone reads in blocks of another size, one lap behind at most,
    // so that its splits at the end of the ring fall elsewhere than the
    // feed's.
    constexpr int64_t kReadBlock = 441;
    int64_t readFrom = -300;
    int mismatches = 0;
    for (int64_t cycle = 0; cycle < cycles; ++cycle) {
        const int64_t outputTime = cycle * kCycle;
        if (!paused.count(cycle)) {
            ASSERT_EQ(qvtest::writeFeedFrames(driver, outputTime, qvtest::framesFor(outputTime, kCycle)),
                      kAudioHardwareNoError);
        }
        // Up to where the feed has been given frames, or passed them by.
        const int64_t available = outputTime + kCycle;
        while (readFrom + kReadBlock <= available) {
            OSStatus status = -1;
            const auto frames = qvtest::readMicrophoneFrames(driver, readFrom, kReadBlock, &status);
            ASSERT_EQ(status, kAudioHardwareNoError);
            for (int64_t i = 0; i < kReadBlock && mismatches < 10; ++i) {
                const int64_t t = readFrom + i;
                const Frame expected = t >= 0 && played(t) ? qvtest::frameFor(t) : qvtest::kSilence;
                if (!(frames[static_cast<size_t>(i)] == expected)) {
                    ADD_FAILURE() << "sample time " << t << " came back as " << frames[static_cast<size_t>(i)]
                                  << ", expected " << expected;
                    ++mismatches;
                }
            }
            readFrom += kReadBlock;
        }
    }
    EXPECT_GT(readFrom, 3 * R);
}

// A microphone that runs alone after the feed stopped still gets the frames
// of the window, and silence at and after their end.
TEST(IOLoopback, MicrophoneAloneReadsTheWindowThenSilence) {
    qvtest::DriverCopy copy;
    copy.initialize();
    const auto driver = copy.driver();
    ASSERT_EQ(copy.table().StartIO(driver, qvtest::kFeed, 0), kAudioHardwareNoError);
    ASSERT_EQ(copy.table().StartIO(driver, qvtest::kMicrophone, 0), kAudioHardwareNoError);
    ASSERT_EQ(qvtest::writeFeedFrames(driver, 1000, qvtest::framesFor(1000, 512)), kAudioHardwareNoError);
    ASSERT_EQ(copy.table().StopIO(driver, qvtest::kFeed, 0), kAudioHardwareNoError);

    std::vector<Frame> expected(1024);
    for (int64_t t = 1000; t < 1512; ++t) expected[static_cast<size_t>(t - 1000)] = qvtest::frameFor(t);
    EXPECT_EQ(qvtest::readMicrophoneFrames(driver, 1000, 1024), expected);
    EXPECT_EQ(qvtest::readMicrophoneFrames(driver, 0, 1000), std::vector<Frame>(1000));
}

}  // namespace
