// Driver.halDirectory is made once, also when threads ask for it first at the
// same moment.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "plugin/Driver.h"

namespace {

TEST(HalDirectory, IsOneFixedPathForEveryThread) {
    std::vector<const Driver::URL*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &Driver::halDirectory(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<const Driver::URL*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(Driver::halDirectory(), std::filesystem::path("/Library/Audio/Plug-Ins/HAL"));
    EXPECT_EQ(Driver::Context::system().halDirectory, Driver::halDirectory());
}

}  // namespace
