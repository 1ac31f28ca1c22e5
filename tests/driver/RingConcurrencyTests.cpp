// The ring with its writer and its reader on two threads at once, as the two
// devices' IO threads run, under ThreadSanitizer: a writer with blocks of
// random sizes at rising sample times and a reader behind it, over many
// laps of the ring. Every frame read inside the window must be the frame
// written for its sample time; a reader that reaches back into positions
// being replaced must get old or new frames whole, and stay race-free.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "DriverCopy.h"
#include "IOFrames.h"

namespace {

using qvtest::Frame;

constexpr int64_t R = qvtest::kRingFrames;
constexpr int64_t kLaps = 12;
constexpr int64_t kMaxBlock = 2048;

class RingConcurrency : public testing::Test {
protected:
    void SetUp() override {
        copy.initialize();
        ASSERT_EQ(copy.table().StartIO(copy.driver(), qvtest::kFeed, 0), kAudioHardwareNoError);
        ASSERT_EQ(copy.table().StartIO(copy.driver(), qvtest::kMicrophone, 0), kAudioHardwareNoError);
    }

    qvtest::DriverCopy copy;
    // One past the last frame the writer has handed to the driver.
    std::atomic<int64_t> written{0};
    std::atomic<bool> writerDone{false};
    // Set when the reader gives up, so that a waiting writer ends too.
    std::atomic<bool> readerDone{false};
};

// The reader announces the oldest sample time it may still read (floor);
// the writer never runs a whole ring ahead of it, so every frame the reader
// checks is stable while it reads, and the check can be exact.
TEST_F(RingConcurrency, ReaderBehindTheWriterGetsEveryFrameExactly) {
    std::atomic<int64_t> floor{0};
    const auto driver = copy.driver();

    std::thread writer([&] {
        std::mt19937_64 random(20240611);
        std::uniform_int_distribution<int64_t> blockSize(1, kMaxBlock);
        int64_t s = 0;
        while (s < kLaps * R) {
            const int64_t count = blockSize(random);
            // Acquire: pairs with the reader's release of its floor.
            while (s + count > floor.load(std::memory_order_acquire) + R) {
                if (readerDone.load(std::memory_order_relaxed)) return;
                std::this_thread::yield();
            }
            EXPECT_EQ(qvtest::writeFeedFrames(driver, static_cast<Float64>(s), qvtest::framesFor(s, count)),
                      kAudioHardwareNoError);
            s += count;
            // Release: the frames are in the driver before the reader hears of them.
            written.store(s, std::memory_order_release);
        }
        writerDone.store(true, std::memory_order_release);
    });

    std::mt19937_64 random(42);
    std::uniform_int_distribution<int64_t> blockSize(1, kMaxBlock);
    std::uniform_int_distribution<int64_t> lag(0, R / 2);
    int64_t reads = 0;
    int64_t framesChecked = 0;
    int mismatches = 0;
    while (!writerDone.load(std::memory_order_acquire) && mismatches < 10) {
        const int64_t known = written.load(std::memory_order_acquire);
        const int64_t start = std::max(floor.load(std::memory_order_relaxed), known - lag(random));
        // Release: the writer must not replace what this read is about to copy.
        floor.store(start, std::memory_order_release);
        const int64_t count = blockSize(random);
        OSStatus status = -1;
        const auto frames = qvtest::readMicrophoneFrames(driver, static_cast<Float64>(start),
                                                         static_cast<size_t>(count), &status);
        EXPECT_EQ(status, kAudioHardwareNoError);
        for (int64_t i = 0; i < count && mismatches < 10; ++i) {
            const int64_t t = start + i;
            const Frame frame = frames[static_cast<size_t>(i)];
            // Below what the writer had finished: exactly its frame. Beyond
            // it: the frame if the writer got there meanwhile, or silence.
            const bool exact = t < known ? frame == qvtest::frameFor(t)
                                         : frame == qvtest::frameFor(t) || frame == qvtest::kSilence;
            if (!exact) {
                ADD_FAILURE() << "sample time " << t << " read as " << frame << " (written up to " << known
                              << ")";
                ++mismatches;
            }
            if (t < known) ++framesChecked;
        }
        ++reads;
    }
    readerDone.store(true, std::memory_order_relaxed);
    writer.join();
    EXPECT_GT(reads, 100);
    EXPECT_GT(framesChecked, R);
}

// The reader reads the oldest frames of the window, which the writer is
// replacing while it reads. Each frame must be whole: silence, or a frame
// written for a sample time that shares the position and is not older.
// The writer waits for a few reads every eighth of a lap, so that the two
// meet however the threads are scheduled (a fast writer once finished all
// its laps before the reader's first read).
TEST_F(RingConcurrency, ReaderReachingBackIntoReplacedFramesStaysRaceFree) {
    const auto driver = copy.driver();
    // Relaxed: the count only paces the writer; it publishes nothing.
    std::atomic<int64_t> readsDone{0};
    std::thread writer([&] {
        std::mt19937_64 random(7);
        std::uniform_int_distribution<int64_t> blockSize(1, kMaxBlock);
        for (int64_t s = 0; s < kLaps * R;) {
            while (readsDone.load(std::memory_order_relaxed) < s / (R / 8)) {
                if (readerDone.load(std::memory_order_relaxed)) return;
                std::this_thread::yield();
            }
            const int64_t count = blockSize(random);
            EXPECT_EQ(qvtest::writeFeedFrames(driver, static_cast<Float64>(s), qvtest::framesFor(s, count)),
                      kAudioHardwareNoError);
            s += count;
            written.store(s, std::memory_order_release);
        }
        writerDone.store(true, std::memory_order_release);
    });

    std::mt19937_64 random(11);
    std::uniform_int_distribution<int64_t> blockSize(1, kMaxBlock);
    int64_t reads = 0;
    int mismatches = 0;
    while (!writerDone.load(std::memory_order_acquire) && mismatches < 10) {
        const int64_t known = written.load(std::memory_order_acquire);
        // Straddling the back of the window, where the next writes land.
        const int64_t start = known - R - blockSize(random) / 2;
        const int64_t count = blockSize(random);
        const auto frames =
            qvtest::readMicrophoneFrames(driver, static_cast<Float64>(start), static_cast<size_t>(count));
        for (int64_t i = 0; i < count && mismatches < 10; ++i) {
            const int64_t t = start + i;
            const Frame frame = frames[static_cast<size_t>(i)];
            if (frame == qvtest::kSilence) continue;
            const int64_t named = qvtest::sampleTimeNamed(frame);
            const bool whole = frame == qvtest::frameFor(named);
            if (!whole || named < t || (named - t) % R != 0) {
                ADD_FAILURE() << "sample time " << t << " read as " << frame;
                ++mismatches;
            }
        }
        ++reads;
        readsDone.store(reads, std::memory_order_relaxed);
    }
    readerDone.store(true, std::memory_order_relaxed);
    writer.join();
    EXPECT_GT(reads, 10);
}

}  // namespace
