// The IO thread never waits for another thread. Built from the driver's
// sources (the plug-in exports only its factory) so that a test can hold the
// driver's own lock: a whole IO cycle of both devices must complete while
// another thread holds it, and the clock's anchor, stored by StartIO under
// the lock, must be read race-free by GetZeroTimeStamp without it (run under
// ThreadSanitizer too).

#include <CoreAudio/AudioServerPlugIn.h>
#include <gtest/gtest.h>
#include <mach/mach_time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "DeviceClock.h"
#include "DriverState.h"
#include "IOFrames.h"

extern "C" void* QuorviaMicrophone_Create(CFAllocatorRef, CFUUIDRef);

namespace {

using qvtest::kFeed;
using qvtest::kFeedStream;
using qvtest::kMicrophone;
using qvtest::kMicrophoneStream;

constexpr UInt32 kFrames = 512;
// Far beyond any cycle, however slow the sanitizers and a busy machine make
// it: only a call that waits for the lock gets near it.
constexpr auto kDeadline = std::chrono::seconds(10);

const AudioServerPlugInHostInterface kHost{};

// The driver as the audio server first holds it: the factory's reference,
// asked for the driver interface, initialised.
AudioServerPlugInDriverRef initializedDriver() {
    auto driver = static_cast<AudioServerPlugInDriverRef>(
        QuorviaMicrophone_Create(kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    void* unused = nullptr;
    if (driver == nullptr ||
        (*driver)->QueryInterface(driver, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID), &unused) !=
            S_OK ||
        (*driver)->Initialize(driver, &kHost) != kAudioHardwareNoError) {
        return nullptr;
    }
    return driver;
}

// stateMutex, held by the thread that constructs this.
class HeldStateLock {
public:
    HeldStateLock() { pthread_mutex_lock(&qv::stateMutex); }
    ~HeldStateLock() { release(); }
    HeldStateLock(const HeldStateLock&) = delete;
    HeldStateLock& operator=(const HeldStateLock&) = delete;
    void release() {
        if (held_) pthread_mutex_unlock(&qv::stateMutex);
        held_ = false;
    }

private:
    bool held_ = true;
};

// What one device's calls of a cycle answered.
struct DeviceCycle {
    OSStatus stamp = -1, willDo = -1, begin = -1, io = -1, end = -1;
    Boolean performs = false;
};

DeviceCycle runDeviceCycle(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream,
                           UInt32 operation, const AudioServerPlugInIOCycleInfo& cycle, void* buffer) {
    auto& table = **driver;
    DeviceCycle result;
    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    Boolean inPlace = false;
    result.stamp = table.GetZeroTimeStamp(driver, device, 0, &sampleTime, &hostTime, &seed);
    result.willDo = table.WillDoIOOperation(driver, device, 0, operation, &result.performs, &inPlace);
    result.begin = table.BeginIOOperation(driver, device, 0, operation, kFrames, &cycle);
    result.io = table.DoIOOperation(driver, device, stream, 0, operation, kFrames, &cycle, buffer, nullptr);
    result.end = table.EndIOOperation(driver, device, 0, operation, kFrames, &cycle);
    return result;
}

void expectCompleted(const DeviceCycle& cycle) {
    EXPECT_EQ(cycle.stamp, kAudioHardwareNoError);
    EXPECT_EQ(cycle.willDo, kAudioHardwareNoError);
    EXPECT_TRUE(cycle.performs);
    EXPECT_EQ(cycle.begin, kAudioHardwareNoError);
    EXPECT_EQ(cycle.io, kAudioHardwareNoError);
    EXPECT_EQ(cycle.end, kAudioHardwareNoError);
}

TEST(IOWithoutLock, WholeCycleOfBothDevicesCompletesWhileAnotherThreadHoldsTheLock) {
    const AudioServerPlugInDriverRef driver = initializedDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ((*driver)->StartIO(driver, kFeed, 0), kAudioHardwareNoError);
    ASSERT_EQ((*driver)->StartIO(driver, kMicrophone, 0), kAudioHardwareNoError);

    const std::vector<qvtest::Frame> written = qvtest::framesFor(0, kFrames);
    std::vector<qvtest::Frame> feed = written;
    std::vector<qvtest::Frame> microphone(kFrames);
    const AudioServerPlugInIOCycleInfo cycle = qvtest::cycleAt(0);
    DeviceCycle feedCycle;
    DeviceCycle microphoneCycle;

    std::promise<void> completed;
    std::future<void> completion = completed.get_future();
    HeldStateLock lock;
    // The audio server's IO thread, while this thread holds the lock.
    std::thread io([&] {
        feedCycle = runDeviceCycle(driver, kFeed, kFeedStream, kAudioServerPlugInIOOperationWriteMix, cycle,
                                   feed.data());
        microphoneCycle = runDeviceCycle(driver, kMicrophone, kMicrophoneStream,
                                         kAudioServerPlugInIOOperationReadInput, cycle, microphone.data());
        completed.set_value();
    });
    const bool completedUnderLock = completion.wait_for(kDeadline) == std::future_status::ready;
    // Released either way, so that a cycle that waits for it ends and joins.
    lock.release();
    io.join();

    EXPECT_TRUE(completedUnderLock) << "the IO calls waited for stateMutex";
    expectCompleted(feedCycle);
    expectCompleted(microphoneCycle);
    EXPECT_EQ(microphone, written) << "the cycle did not loop the Feed's block to the microphone";

    EXPECT_EQ((*driver)->StopIO(driver, kMicrophone, 0), kAudioHardwareNoError);
    EXPECT_EQ((*driver)->StopIO(driver, kFeed, 0), kAudioHardwareNoError);
}

// StartIO from idle stores a new anchor while an IO thread reads it for the
// zero time stamp. Every stamp must come from a whole anchor: a period's
// start at or after the first anchor and not after the moment it was asked.
TEST(IOWithoutLock, ZeroTimeStampsStayWholeWhileIOStartsAndStopsFromIdle) {
    const AudioServerPlugInDriverRef driver = initializedDriver();
    ASSERT_NE(driver, nullptr);
    auto& table = **driver;
    const UInt64 beforeFirstAnchor = mach_absolute_time();
    ASSERT_EQ(table.StartIO(driver, kFeed, 0), kAudioHardwareNoError);
    ASSERT_EQ(table.StopIO(driver, kFeed, 0), kAudioHardwareNoError);
    const Float64 ticksPerFrame = qv::driverState.hostTicksPerFrame;
    ASSERT_GT(ticksPerFrame, 0);

    std::atomic<bool> done{false};
    std::thread starter([&] {
        for (int i = 0; i < 500; ++i) {
            // From idle each time: the anchor is stored and the ring cleared.
            EXPECT_EQ(table.StartIO(driver, kFeed, 0), kAudioHardwareNoError);
            EXPECT_EQ(table.StopIO(driver, kFeed, 0), kAudioHardwareNoError);
        }
        done.store(true, std::memory_order_release);
    });

    int stamps = 0;
    int bad = 0;
    while (!done.load(std::memory_order_acquire) || stamps < 1000) {
        for (const AudioObjectID device : {kMicrophone, kFeed}) {
            Float64 sampleTime = -1;
            UInt64 hostTime = 0;
            UInt64 seed = 0;
            const OSStatus status = table.GetZeroTimeStamp(driver, device, 0, &sampleTime, &hostTime, &seed);
            const UInt64 asked = mach_absolute_time();
            ++stamps;
            const UInt64 periods = static_cast<UInt64>(sampleTime) / qv::kZeroTimeStampPeriod;
            // The anchor the stamp was counted from.
            const UInt64 anchor =
                hostTime - static_cast<UInt64>(static_cast<Float64>(periods) * (ticksPerFrame * qv::kZeroTimeStampPeriod));
            const bool whole = status == kAudioHardwareNoError && seed == qv::kZeroTimeStampSeed &&
                               sampleTime >= 0 &&
                               sampleTime == static_cast<Float64>(periods * qv::kZeroTimeStampPeriod) &&
                               anchor >= beforeFirstAnchor && hostTime <= asked;
            if (!whole && ++bad <= 5) {
                ADD_FAILURE() << "device " << device << ": status " << status << ", sample time " << sampleTime
                              << ", host time " << hostTime << ", seed " << seed << ", asked at " << asked;
            }
        }
    }
    starter.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
