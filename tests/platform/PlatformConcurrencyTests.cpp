// The parts of the platform stand-ins that many threads use at once:
// reference counts, the constant-UUID table and the host clock. Meant to run
// under ThreadSanitizer.

#include <QuorviaPlatform/HostClock.h>
#include <mach/mach_time.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "CFTestSupport.h"

namespace qvtest {
namespace {

// The clock test starts one reader fewer than this, as its main thread does the advancing.
constexpr int kThreads = 4;
constexpr uint64_t kSteps = 20000;

using PlatformConcurrency = BalancedCF;

TEST_F(PlatformConcurrency, RetainAndReleaseFromManyThreadsStayBalanced) {
    CFStringRef shared = CFStringCreateWithCString(nullptr, "Virtual Microphone", kCFStringEncodingUTF8);
    ASSERT_NE(shared, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([shared, t] {
            // Seeded with the thread's index, so threads hold differing numbers of references but
            // each run repeats the same sequences.
            std::mt19937 random(static_cast<unsigned>(t));
            for (int round = 0; round < 2000; ++round) {
                // Hold a random number of references, then give them back.
                const int held = static_cast<int>(random() % 8) + 1;
                for (int i = 0; i < held; ++i) CFRetain(shared);
                // Only a lower bound can hold here: with 3 held, the creating reference makes at
                // least 4, and other threads may add theirs at any moment.
                EXPECT_GE(CFGetRetainCount(shared), held + 1);
                for (int i = 0; i < held; ++i) CFRelease(shared);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(CFGetRetainCount(shared), 1);
    CFRelease(shared);
}

TEST_F(PlatformConcurrency, LastReleaseOnAnotherThreadFreesOnce) {
    // Each object is released by two threads at once; whichever is last frees.
    std::vector<CFStringRef> strings;
    for (int i = 0; i < 500; ++i) {
        CFStringRef s = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
        // Creation gives the first reference and this the second, one for each releasing thread.
        // The vector is complete before either starts and is only read afterwards, so it needs no
        // lock.
        CFRetain(s);
        strings.push_back(s);
    }
    auto releaseAll = [&strings] {
        for (CFStringRef s : strings) CFRelease(s);
    };
    std::thread a(releaseAll);
    std::thread b(releaseAll);
    a.join();
    b.join();
}

TEST_F(PlatformConcurrency, ConstantUUIDsAreOneObjectAcrossThreads) {
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own inner one.
    std::vector<std::vector<CFUUIDRef>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            // All threads ask for the same 200 UUIDs in the same order, to make them race on the
            // first request for each.
            for (UInt8 last = 0; last < 200; ++last) {
                seen[t].push_back(CFUUIDGetConstantUUIDWithBytes(
                    nullptr, 0x51, 0x56, 0x43, 0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7E, last));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // This compares pointers, not UUID bytes: equal lists mean that every thread got the same
    // objects. The set below then shows that differing bytes never share one.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(std::set<CFUUIDRef>(seen[0].begin(), seen[0].end()).size(), 200u);
}

TEST_F(PlatformConcurrency, ReadersSeeAPinnedClockOnlyMoveForward) {
    // Pinned before any reader starts, because their upper bound of kSteps counts from 0.
    QVHostClockPin(0);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads - 1; ++t) {
        readers.emplace_back([&done] {
            uint64_t previous = 0;
            while (!done.load(std::memory_order_acquire)) {
                const uint64_t now = mach_absolute_time();
                EXPECT_GE(now, previous);
                EXPECT_LE(now, kSteps);
                previous = now;
            }
        });
    }
    for (uint64_t i = 0; i < kSteps; ++i) QVHostClockAdvance(1);
    done.store(true, std::memory_order_release);
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mach_absolute_time(), kSteps);
    // Comes after the joins and the last check, which rely on the clock still being pinned.
    QVHostClockRelease();
}

}  // namespace
}  // namespace qvtest
