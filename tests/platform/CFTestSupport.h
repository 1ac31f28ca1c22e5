// Helpers for the CoreFoundation stand-in tests: owned references and a
// fixture that proves every test gave back each object it made.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <QuorviaPlatform/LiveObjects.h>
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace qvtest {

struct Releaser {
    void operator()(const void* cf) const { CFRelease(cf); }
};

// A Create/Copy result, released when it goes out of scope.
template <class Ref>
using Owned = std::unique_ptr<std::remove_pointer_t<Ref>, Releaser>;

template <class Ref>
Owned<Ref> own(Ref ref) {
    return Owned<Ref>(ref);
}

// Each test ends with as many live objects as it started with.
class BalancedCF : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = QVLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(QVLiveObjectCount(), liveBefore_) << "objects leaked"; }

private:
    CFIndex liveBefore_ = 0;
};

}  // namespace qvtest
