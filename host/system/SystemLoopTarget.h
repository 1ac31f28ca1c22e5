// The loop's two devices through the CoreAudio client API, as an application
// finds them: by their UIDs, run by the system's IOProcs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "loop/LoopTarget.h"

namespace halhost {

struct SystemLoopRequest {
    // The built plug-in's UIDs when not given.
    std::optional<std::string> microphoneUID;
    std::optional<std::string> feedUID;
    // How long to wait for the devices to appear; the platform's default
    // when not given.
    std::optional<std::chrono::milliseconds> wait;
    // The microphone's buffer size and the Feed's.
    uint32_t bufferFrames = 0;
    uint32_t feedBufferFrames = 0;
    // Told once, when the devices are not there yet and the wait begins.
    std::function<void(std::chrono::milliseconds)> announceWait;
    // Asked while waiting; false ends the wait (a signal arrived).
    std::function<bool()> keepWaiting;
};

// After an install the audio server may still be starting, so the devices
// are waited for. Throws std::runtime_error with the in-process loop's
// one-line reasons (a microphone with no input, a Feed with no output, one
// device named as both) before either device is started, and when a device
// does not take the buffer size.
LoopTarget systemLoopTarget(const SystemLoopRequest& request);

}  // namespace halhost
