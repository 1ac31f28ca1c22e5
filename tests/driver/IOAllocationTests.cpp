// The IO path runs on the host's realtime threads and must allocate nothing.
// Every allocation in the process is counted while a counter is open: under
// AddressSanitizer and ThreadSanitizer through the sanitizer's allocation
// hooks (the sanitizer owns malloc there), elsewhere by interposing malloc
// itself in this executable, which the loaded driver image binds to as well.

#include <QuorviaPlatform/HostClock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <vector>

#include "DriverCopy.h"
#include "IOFrames.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_TEST_SANITIZED 1
#endif
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void noteAllocation() {
    // Relaxed: the counter is opened and read on the thread that allocates.
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef QV_TEST_SANITIZED
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
namespace {
void mallocHook(const volatile void*, size_t) { noteAllocation(); }
void freeHook(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
}
#endif

namespace {

using qvtest::Frame;

constexpr int64_t R = qvtest::kRingFrames;

// Counts the allocations of the process while it lives.
class AllocationCounter {
public:
    AllocationCounter() {
        allocations.store(0, std::memory_order_relaxed);
        counting.store(true, std::memory_order_relaxed);
    }
    ~AllocationCounter() { stop(); }
    int stop() {
        counting.store(false, std::memory_order_relaxed);
        return allocations.load(std::memory_order_relaxed);
    }
};

// The counter sees an allocation in this executable and one made inside
// another image, as the driver's would be.
TEST(IOAllocation, CounterSeesAllocations) {
    // Through a volatile pointer, so the compiler cannot drop the pair.
    void* (*volatile allocate)(size_t) = std::malloc;
    AllocationCounter counter;
    void* block = allocate(64);
    std::free(block);
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, "counted", kCFStringEncodingUTF8);
    CFRelease(string);
    EXPECT_GE(counter.stop(), 2);
}

TEST(IOAllocation, IOPathAllocatesNothing) {
    qvtest::DriverCopy copy;
    copy.initialize();
    const auto& table = copy.table();
    const auto driver = copy.driver();
    // Every buffer and cycle made before counting.
    std::vector<Frame> feed = qvtest::framesFor(0, 4096);
    std::vector<Frame> microphone(R + 100);
    AudioServerPlugInIOCycleInfo cycles[] = {
        qvtest::cycleAt(0),         // first write, first read
        qvtest::cycleAt(R - 1000),  // write with a gap, across the end of the ring
        qvtest::cycleAt(-50.0),     // dropped write, read before sample time 0
        qvtest::cycleAt(std::numeric_limits<Float64>::quiet_NaN()),
        qvtest::cycleAt(3 * R + 10),  // write after a gap of more than a ring
    };
    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    Boolean willDo = false;
    Boolean inPlace = false;

    QVHostClockPin(123456789);

    AllocationCounter counter;
    for (AudioObjectID device : {qvtest::kFeed, qvtest::kMicrophone}) ASSERT_EQ(table.StartIO(driver, device, 0), kAudioHardwareNoError);
    for (const auto& cycle : cycles) {
        for (AudioObjectID device : {qvtest::kFeed, qvtest::kMicrophone}) {
            EXPECT_EQ(table.GetZeroTimeStamp(driver, device, 0, &sampleTime, &hostTime, &seed),
                      kAudioHardwareNoError);
            EXPECT_EQ(table.WillDoIOOperation(driver, device, 0, kAudioServerPlugInIOOperationWriteMix,
                                              &willDo, &inPlace),
                      kAudioHardwareNoError);
            EXPECT_EQ(table.BeginIOOperation(driver, device, 0, kAudioServerPlugInIOOperationWriteMix, 4096,
                                             &cycle),
                      kAudioHardwareNoError);
        }
        EXPECT_EQ(table.DoIOOperation(driver, qvtest::kFeed, qvtest::kFeedStream, 0,
                                      kAudioServerPlugInIOOperationWriteMix, 4096, &cycle, feed.data(), nullptr),
                  kAudioHardwareNoError);
        EXPECT_EQ(table.DoIOOperation(driver, qvtest::kMicrophone, qvtest::kMicrophoneStream, 0,
                                      kAudioServerPlugInIOOperationReadInput,
                                      static_cast<UInt32>(microphone.size()), &cycle, microphone.data(),
                                      nullptr),
                  kAudioHardwareNoError);
        for (AudioObjectID device : {qvtest::kFeed, qvtest::kMicrophone}) {
            EXPECT_EQ(table.EndIOOperation(driver, device, 0, kAudioServerPlugInIOOperationWriteMix, 4096,
                                           &cycle),
                      kAudioHardwareNoError);
        }
    }
    for (AudioObjectID device : {qvtest::kFeed, qvtest::kMicrophone}) ASSERT_EQ(table.StopIO(driver, device, 0), kAudioHardwareNoError);
    const int counted = counter.stop();
    QVHostClockRelease();
    EXPECT_EQ(counted, 0);
    // The calls did real work: the last read brought the last write back.
    EXPECT_EQ(microphone[10], qvtest::frameFor(10));
}

// The property calls allocate nothing either; the owned objects read their
// qualifier's classes in place.
TEST(IOAllocation, OwnedObjectsWithClassesAllocateNothing) {
    qvtest::DriverCopy copy;
    copy.initialize();
    const auto& table = copy.table();
    const auto driver = copy.driver();
    const UInt32 classes[] = {qvtest::code("actl"), qvtest::code("astr"), qvtest::code("adev")};
    const AudioObjectPropertyAddress address{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    AudioObjectID owned[4] = {};
    UInt32 total = 0;

    AllocationCounter counter;
    for (AudioObjectID object : {qvtest::kPlugIn, qvtest::kMicrophone, qvtest::kMicrophoneStream}) {
        UInt32 size = 0;
        EXPECT_EQ(table.GetPropertyDataSize(driver, object, 0, &address, sizeof classes, classes, &size),
                  kAudioHardwareNoError);
        EXPECT_EQ(table.GetPropertyData(driver, object, 0, &address, sizeof classes, classes, sizeof owned, &size,
                                        owned),
                  kAudioHardwareNoError);
        total += size;
    }
    EXPECT_EQ(counter.stop(), 0);
    EXPECT_EQ(total, 3 * sizeof(AudioObjectID));  // both devices, the microphone's stream
}

}  // namespace
