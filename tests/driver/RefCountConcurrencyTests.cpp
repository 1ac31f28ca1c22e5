// The reference count is changed by atomic operations from any thread; it
// must neither lose updates nor wrap below zero when Releases race.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "DriverCopy.h"

namespace {

TEST(RefCountConcurrency, BalancedAddRefAndReleaseLoseNothing) {
    qvtest::DriverCopy copy;
    auto& table = copy.table();
    auto* driver = copy.driver();
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_GE(table.AddRef(driver), 2u);
                EXPECT_GE(table.Release(driver), 1u);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(table.AddRef(driver), 2u);
}

TEST(RefCountConcurrency, RacingReleasesStopAtZero) {
    qvtest::DriverCopy copy;
    auto& table = copy.table();
    auto* driver = copy.driver();
    constexpr ULONG kStart = 5000;
    while (table.AddRef(driver) < kStart) {
    }
    constexpr int kThreads = 4;
    constexpr int kReleasesEach = 2000;  // twice as many as there are references
    std::mutex mutex;
    std::map<ULONG, int> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::map<ULONG, int> local;
            for (int i = 0; i < kReleasesEach; ++i) ++local[table.Release(driver)];
            std::lock_guard lock(mutex);
            for (auto [value, count] : local) seen[value] += count;
        });
    }
    for (auto& thread : threads) thread.join();
    // Every count from kStart-1 down to 1 was produced by exactly one
    // Release; all the rest found the floor.
    for (ULONG value = 1; value < kStart; ++value) ASSERT_EQ(seen[value], 1) << value;
    EXPECT_EQ(seen[0], kThreads * kReleasesEach - int(kStart - 1));
    EXPECT_EQ(seen.size(), size_t(kStart));
    EXPECT_EQ(table.AddRef(driver), 1u);
}

}  // namespace
