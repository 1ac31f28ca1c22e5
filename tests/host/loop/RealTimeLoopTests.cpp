// A loop on the real-time clock: one IO thread per device, the Feed's
// writer and the microphone's reader running at once through the plug-in's
// ring. Runs under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "DriverCopy.h"
#include "DriverFacts.h"
#include "loop/LoopReport.h"
#include "loop/LoopRun.h"
#include "sound/TestSignal.h"

namespace {

using halhost::ClockKind;
using halhost::LoopOptions;
using halhost::LoopResult;

using qvtest::kSampleRate;
using qvtest::kFeed;
using qvtest::kMicrophone;

// Timing is not asserted: the machine may be busy. The figures are printed.
// A Feed cycle that runs more than two buffers late writes after the
// microphone has read, as on a Mac; large buffers give the threads 170 ms of
// slack, so that a machine loaded by parallel builds and the sanitizers does
// not make the loop drop frames.
TEST(RealTimeLoopTest, ARealTimeLoopCompletesAndMatches) {
    qvtest::DriverCopy plugIn;
    plugIn.initialize();
    LoopOptions options;
    options.clock = ClockKind::real;
    options.bufferFrames = 4096;
    const auto frames = static_cast<uint64_t>(2 * kSampleRate);
    halhost::TestSignalSource input(frames);
    halhost::TestSignalSource reference(frames);
    const LoopResult result =
        halhost::runLoop({plugIn.driver(), kMicrophone, kFeed}, input, reference, nullptr, options);

    EXPECT_TRUE(result.matches()) << result.error;
    std::ostringstream report;
    halhost::printLoopReport(report, result, options.bufferFrames);
    std::cout << report.str();
}

}  // namespace
