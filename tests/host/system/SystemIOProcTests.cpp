// IOProcs of the stand-in audio system: each call gets the buffers and time
// stamps the client API gives (inNow, the input and its time, the output and
// its time), on the device's IO thread, until AudioDeviceStop returns; and
// what a Feed IOProc writes comes out of the microphone IOProc.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

#include "SystemFixture.h"
#include "loop/LoopRun.h"
#include "sound/TestSignal.h"
#include "system/SystemDevices.h"
#include "system/SystemEngine.h"

namespace {

using namespace qvtest;

constexpr UInt32 kFrames = 256;
constexpr UInt32 kChannels = 2;
constexpr size_t kCyclesSeen = 40;

// What one IOProc call was given. Filled on the IO thread, read by the test
// after AudioDeviceStop has returned.
struct Call {
    AudioTimeStamp now;
    AudioTimeStamp inputTime;
    AudioTimeStamp outputTime;
    UInt32 inputBuffers;
    UInt32 inputBytes;
    UInt32 outputBuffers;
    UInt32 outputBytes;
    bool sawFeedSignal;
};

struct Recorder {
    std::vector<Call> calls = std::vector<Call>(kCyclesSeen);
    // Release on each call, acquire by the waiting test: only a count.
    std::atomic<size_t> count{0};
    bool writeSignal = false;
};

// The Feed writes each frame's sample time as its value, so the microphone
// can tell that it got back what was played at the same sample time.
OSStatus recordingProc(AudioObjectID, const AudioTimeStamp* inNow, const AudioBufferList* inInputData,
                       const AudioTimeStamp* inInputTime, AudioBufferList* outOutputData,
                       const AudioTimeStamp* inOutputTime, void* inClientData) {
    auto& recorder = *static_cast<Recorder*>(inClientData);
    const size_t index = recorder.count.load(std::memory_order_relaxed);
    Call call{*inNow, *inInputTime, *inOutputTime, inInputData->mNumberBuffers, 0, outOutputData->mNumberBuffers, 0, false};
    if (call.inputBuffers > 0) {
        call.inputBytes = inInputData->mBuffers[0].mDataByteSize;
        const auto* frames = static_cast<const float*>(inInputData->mBuffers[0].mData);
        const UInt32 count = call.inputBytes / (sizeof(float) * kChannels);
        for (UInt32 i = 0; i < count; ++i) {
            const auto expected = static_cast<float>(std::fmod(inInputTime->mSampleTime + i, 4096.0) + 1);
            if (frames[i * kChannels] == expected && frames[i * kChannels + 1] == -expected) call.sawFeedSignal = true;
        }
    }
    if (call.outputBuffers > 0) {
        call.outputBytes = outOutputData->mBuffers[0].mDataByteSize;
        auto* frames = static_cast<float*>(outOutputData->mBuffers[0].mData);
        const UInt32 count = call.outputBytes / (sizeof(float) * kChannels);
        for (UInt32 i = 0; recorder.writeSignal && i < count; ++i) {
            const auto value = static_cast<float>(std::fmod(inOutputTime->mSampleTime + i, 4096.0) + 1);
            frames[i * kChannels] = value;
            frames[i * kChannels + 1] = -value;
        }
    }
    if (index < recorder.calls.size()) {
        recorder.calls[index] = call;
        recorder.count.store(index + 1, std::memory_order_release);
    }
    return kAudioHardwareNoError;
}

void setBuffer(AudioObjectID device) {
    const AudioObjectPropertyAddress address{kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    ASSERT_EQ(AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof kFrames, &kFrames),
              kAudioHardwareNoError);
}

TEST(StandInSystemIO, IOProcsGetTheClientAPIsBuffersAndTimeStamps) {
    loadSystemWithTwoPlugIns();
    const AudioObjectID microphone = deviceOf(kMicrophoneUID);
    const AudioObjectID feed = deviceOf(kFeedUID);
    setBuffer(microphone);
    setBuffer(feed);
    Recorder heard;
    Recorder played;
    played.writeSignal = true;
    AudioDeviceIOProcID microphoneProc = nullptr;
    AudioDeviceIOProcID feedProc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(microphone, recordingProc, &heard, &microphoneProc), kAudioHardwareNoError);
    ASSERT_EQ(AudioDeviceCreateIOProcID(feed, recordingProc, &played, &feedProc), kAudioHardwareNoError);
    ASSERT_EQ(AudioDeviceStart(microphone, microphoneProc), kAudioHardwareNoError);
    ASSERT_EQ(AudioDeviceStart(feed, feedProc), kAudioHardwareNoError);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (heard.count.load(std::memory_order_acquire) < kCyclesSeen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(AudioDeviceStop(feed, feedProc), kAudioHardwareNoError);
    ASSERT_EQ(AudioDeviceStop(microphone, microphoneProc), kAudioHardwareNoError);
    const size_t heardCalls = heard.count.load(std::memory_order_acquire);
    const size_t playedCalls = played.count.load(std::memory_order_acquire);
    ASSERT_EQ(heardCalls, kCyclesSeen);
    ASSERT_GT(playedCalls, 0u);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(feed, feedProc), kAudioHardwareNoError);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(microphone, microphoneProc), kAudioHardwareNoError);

    const UInt32 inputSafety = uint32Of(microphone, kAudioDevicePropertySafetyOffset, kAudioObjectPropertyScopeInput);
    const UInt32 outputSafety = uint32Of(feed, kAudioDevicePropertySafetyOffset, kAudioObjectPropertyScopeOutput);
    const UInt32 bytes = kFrames * kChannels * sizeof(float);
    constexpr UInt32 kValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    bool sawSignal = false;
    for (size_t i = 0; i < heardCalls; ++i) {
        SCOPED_TRACE("microphone call " + std::to_string(i));
        const Call& call = heard.calls[i];
        EXPECT_EQ(call.now.mFlags & kValid, kValid);
        EXPECT_EQ(call.inputTime.mFlags & kValid, kValid);
        EXPECT_EQ(call.inputTime.mSampleTime, call.now.mSampleTime - kFrames - inputSafety);
        EXPECT_LT(call.inputTime.mHostTime, call.now.mHostTime);
        EXPECT_EQ(call.inputBuffers, 1u);
        EXPECT_EQ(call.inputBytes, bytes);
        EXPECT_EQ(call.outputBuffers, 0u) << "a device without output gets no output buffer";
        if (i > 0) {
            EXPECT_EQ(call.now.mSampleTime, heard.calls[i - 1].now.mSampleTime + kFrames);
        }
        sawSignal = sawSignal || call.sawFeedSignal;
    }
    for (size_t i = 0; i < playedCalls; ++i) {
        SCOPED_TRACE("Feed call " + std::to_string(i));
        const Call& call = played.calls[i];
        EXPECT_EQ(call.outputTime.mFlags & kValid, kValid);
        EXPECT_EQ(call.outputTime.mSampleTime, call.now.mSampleTime + kFrames + outputSafety);
        EXPECT_GT(call.outputTime.mHostTime, call.now.mHostTime);
        EXPECT_EQ(call.inputBuffers, 0u);
        EXPECT_EQ(call.outputBuffers, 1u);
        EXPECT_EQ(call.outputBytes, bytes);
    }
    EXPECT_TRUE(sawSignal) << "what the Feed's IOProc wrote never reached the microphone's at its sample time";
}

}  // namespace

namespace {

// The loop, its clients and its check on the system's IOProcs: what
// `halhost loop --system` runs, with the IOProcs on the devices' threads and
// the loop waiting on the caller's.
TEST(SystemEngine, LoopsTheSignalBitExactThroughIOProcs) {
    using namespace halhost;
    qvtest::loadSystemWithTwoPlugIns();
    const AudioObjectID microphone = qvtest::deviceOf(qvtest::kMicrophoneUID);
    const AudioObjectID feed = qvtest::deviceOf(qvtest::kFeedUID);
    LoopOptions options;
    options.bufferFrames = setBufferFrames(microphone, 128);
    ASSERT_EQ(setBufferFrames(feed, 128), 128u);
    TestSignalSource input(24000);
    const auto engine = makeSystemEngine();

    const LoopResult result = runLoop(*engine, {nullptr, microphone, feed}, input, nullptr, options);

    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_TRUE(result.matches());
    EXPECT_EQ(result.framesPlayed, 24000u);
    // Frames the machine lost to a late IO thread are counted apart; none
    // may come back wrong, and all are accounted for.
    EXPECT_EQ(result.verdict.wrong, 0u);
    EXPECT_EQ(result.verdict.checked(), 24000u);
    EXPECT_GT(result.verdict.exact, 0u);
    EXPECT_FALSE(result.secondsInPlugIn) << "the engine cannot see the plug-in's calls";
    // From the two devices' sample times: two buffers and the safety offsets.
    ASSERT_TRUE(result.verdict.latencyFrames);
    EXPECT_EQ(*result.verdict.latencyFrames, result.expectedLatencyFrames);
    EXPECT_EQ(qvtest::uint32Of(microphone, kAudioDevicePropertyDeviceIsRunning), 0u) << "stopped after the loop";
}

// The IOProc's timing comes from the devices' sample times alone: a thread
// that woke late but got the next buffer in turn was not late; a device that
// skipped ahead was, by the time it skipped.
TEST(SystemEngine, TimingComesFromTheDevicesSampleTimes) {
    struct Case {
        Float64 previous;
        Float64 now;
        bool late;
        int64_t latenessNanoseconds;
    };
    const Case cases[] = {
        {1000, 1512, false, 0},              // the next buffer
        {1000, 1640, false, 2'666'666},      // 128 frames on: less than a quarter buffer
        {1000, 1641, true, 2'687'500},       // 129 frames on
        {1000, 2024, true, 10'666'666},      // a whole buffer skipped
        {1000, 1000, false, 0},              // the same buffer again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const halhost::CycleGap gap = halhost::gapSincePreviousCycle(c.previous, c.now, 512, 48000);
        EXPECT_EQ(gap.late, c.late);
        EXPECT_EQ(gap.latenessNanoseconds, c.latenessNanoseconds);
    }

    halhost::DeviceIOFacts facts;
    facts.inputSafetyOffset = 7;
    facts.outputSafetyOffset = 11;
    // Input read [T - 512 - 7, T - 7); output written from T + 512 + 11.
    EXPECT_EQ(halhost::cycleBoundary(true, 4096 - 512 - 7, 512, facts), 4096);
    EXPECT_EQ(halhost::cycleBoundary(false, 4096 + 512 + 11, 512, facts), 4096);
}

}  // namespace
