// A loop run end to end, as halhost runs it: IN (a sound file or the test
// signal) opened, the start bounded, OUT opened, the run on the target's
// devices at the target's buffer sizes, and the recording put at OUT when
// the outcome (loop/LoopOutcome.h) keeps it. What to show of it is the
// caller's: it is told along the way.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "loop/LoopRun.h"
#include "loop/LoopTarget.h"

namespace halhost {

struct WholeLoopRequest {
    // IN, or the test signal of this many seconds.
    std::optional<std::filesystem::path> in;
    double signalSeconds = 0;
    // Where the recording goes; none: it is only checked.
    std::optional<std::filesystem::path> out;
    // Virtual clock only: the sample time to start playing at.
    Float64 startAtSample = 0;
};

// What the caller is told along the way; each may be empty.
struct WholeLoopEvents {
    // A line saying what was converted on the way in or out.
    std::function<void(const std::string& line)> converted;
    // OUT is open; true for a FIFO or a device, which takes the recording
    // as it comes.
    std::function<void(bool direct)> outOpened;
    // Everything is open and the devices are about to start.
    std::function<void()> starting;
    // Between slices of the run; false ends it early.
    std::function<bool(const LoopProgress&)> progress;
    // Asked before the recording is put at OUT; false leaves OUT as it was.
    std::function<bool()> mayCommit;
    // The whole recording is at OUT.
    std::function<void()> committed;
};

// A request that the target shows to be out of range: a signal shorter than
// one frame at its rate, a start beyond where the host clock runs out. The
// message names the option's value, not the option.
struct WholeLoopRequestError : std::invalid_argument {
    WholeLoopRequestError(std::string option, const std::string& reason)
        : std::invalid_argument(reason), option(std::move(option)) {}
    std::string option;
};

// Throws std::runtime_error with a one-line reason when IN or OUT cannot be
// opened, WholeLoopRequestError as said; the run's own failures are in the
// result (and its commitError).
LoopResult runWholeLoop(const LoopTarget& target, const WholeLoopRequest& request, const WholeLoopEvents& events);

}  // namespace halhost
