// Property calls from several threads while IO runs open and close: the
// running state is read under the driver's lock, and the names' references
// stay balanced when many callers take and give them back at once. Run
// under ThreadSanitizer; needs StartIO and StopIO from the device clock.

#include <QuorviaPlatform/LiveObjects.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PropertyCalls.h"

namespace qvtest {
namespace {

TEST(PropertyConcurrencyTest, RunningStateAndNamesHoldUpWhileIORunsOpenAndClose) {
    DriverCopy copy;
    copy.initialize();
    PropertyCalls calls{copy};
    auto& t = copy.table();
    const CFIndex liveBefore = QVLiveObjectCount();

    std::atomic<bool> done{false};
    std::atomic<int> oddAnswers{0};
    auto reader = [&] {
        while (!done.load(std::memory_order_relaxed)) {
            for (AudioObjectID device : {kMicrophone, kFeed}) {
                const DataResult running = calls.data(device, at(code("goin")), 4);
                if (running.status != kAudioHardwareNoError || running.sizeWritten != 4 ||
                    (running.data != u32(0) && running.data != u32(1))) {
                    ++oddAnswers;
                }
                const DataResult name = calls.data(device, at(code("lnam")), 8);
                if (name.status != kAudioHardwareNoError || stringIn(name.data) == nullptr) {
                    ++oddAnswers;
                } else {
                    CFRelease(stringIn(name.data));
                }
            }
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) readers.emplace_back(reader);

    bool allAccepted = true;
    for (int cycle = 0; cycle < 500; ++cycle) {
        for (AudioObjectID device : {kMicrophone, kFeed}) {
            allAccepted &= t.StartIO(copy.driver(), device, 0) == kAudioHardwareNoError;
        }
        for (AudioObjectID device : {kMicrophone, kFeed}) {
            allAccepted &= t.StopIO(copy.driver(), device, 0) == kAudioHardwareNoError;
        }
    }
    done = true;
    for (std::thread& thread : readers) thread.join();

    EXPECT_TRUE(allAccepted);
    EXPECT_EQ(oddAnswers.load(), 0);
    EXPECT_EQ(calls.data(kMicrophone, at(code("goin")), 4).data, u32(0));
    EXPECT_EQ(calls.data(kFeed, at(code("goin")), 4).data, u32(0));
    EXPECT_EQ(QVLiveObjectCount(), liveBefore);
}

}  // namespace
}  // namespace qvtest
