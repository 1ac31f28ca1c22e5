// The two devices of a loop and the engine that runs them: in this process
// through the plug-in's driver table (here), or through the system's IOProcs
// (system/SystemLoopTarget.h). The loop itself does not care which.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/IOEngine.h"
#include "loader/PlugInLoader.h"
#include "loop/LoopDevices.h"

namespace halhost {

struct LoopTarget {
    LoopDevices devices;
    std::string microphoneName;
    std::string feedName;
    // The bundle's name, or "through the system".
    std::string via;
    double rate = 0;
    // The microphone's buffer size and the Feed's, set on the devices (or
    // the engine) before the run.
    uint32_t bufferFrames = 0;
    uint32_t feedBufferFrames = 0;
    std::function<std::unique_ptr<IOEngine>()> makeEngine;
    // What most likely made a recording silent from start to end, when
    // something other than the plug-in may have.
    std::string silenceCause;
};

// The loop's devices among the loaded plug-ins (the microphone by its UID,
// or the first visible input device, and the output device that plays into
// it), their rate, and an engine on `clock` that runs the microphone with
// `bufferFrames`-frame buffers and the Feed with `feedBufferFrames`-frame
// ones. The plug-ins must outlive the target. Throws std::runtime_error
// with a one-line reason.
LoopTarget inProcessLoopTarget(const std::vector<LoadedPlugIn>& plugIns, const std::optional<std::string>& deviceUID,
                               ClockKind clock, uint32_t bufferFrames, uint32_t feedBufferFrames);

}  // namespace halhost
