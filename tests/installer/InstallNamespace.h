// The install tests run the real privileged command, as root. So that they
// change nothing on the machine, each test runs again in a process of its
// own inside a private mount and PID namespace: "/" there is an overlay of the
// real root with an upper layer on a tmpfs, /proc shows only the namespace's
// processes. Nothing of the machine's programs or groups is changed there:
// the product's command runs against the machine's own. Everything the test
// writes, and every process it ends, stays inside; the namespace ends with
// the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

enum class NamespaceSide { outside, inside, unsafe };

// Inside means: started by runCurrentTestInInstallNamespace, and "/" is the
// overlay it made. Unsafe means the first without the second.
NamespaceSide installNamespaceSide();

struct NamespaceRun {
    bool skipped = false;
    std::string reason;
    bool passed = false;
    std::string output;
};

// Runs the current test (by its gtest filter) inside a fresh namespace and
// reports how it went. Skipped, with the reason, when not root or when the
// system refuses the namespace.
NamespaceRun runCurrentTestInInstallNamespace();

}  // namespace qvtest

// The first statement of every install test: outside the namespace it runs
// the test again inside and takes over its result; inside it lets the test
// go on.
#define QV_RUN_INSIDE_INSTALL_NAMESPACE()                                                   \
    do {                                                                                    \
        const auto side = ::qvtest::installNamespaceSide();                                 \
        if (side == ::qvtest::NamespaceSide::unsafe) {                                      \
            FAIL() << "refusing to run: not inside the overlay this test sets up";          \
        }                                                                                   \
        if (side == ::qvtest::NamespaceSide::outside) {                                     \
            const auto run = ::qvtest::runCurrentTestInInstallNamespace();                  \
            if (run.skipped) GTEST_SKIP() << run.reason;                                    \
            std::cout << run.output;                                                        \
            EXPECT_TRUE(run.passed) << "the test failed inside its namespace";              \
            return;                                                                         \
        }                                                                                   \
    } while (false)
