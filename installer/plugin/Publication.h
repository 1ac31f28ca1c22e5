// Whether the audio server publishes the microphone and its Feed: what an
// install or a removal is confirmed by, after the privileged command.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "plugin/Context.h"

namespace Driver {

// How long an action waits for the audio server, restarted by the command,
// to publish the devices (or to stop publishing them).
inline constexpr std::chrono::milliseconds kPublicationWait{15000};

// The UIDs of the microphone and of the Feed.
std::vector<std::string> deviceUIDs();

// Asks, afresh each time, until the audio server publishes both devices
// (published true) or neither (false); true when it came to that within the
// limit, false when the limit passed first. Asks at least once; a context
// with no way to ask (publishedDeviceUIDs empty) has nothing to wait for.
bool waitForDevices(const Context& context, bool published, std::chrono::milliseconds limit = kPublicationWait);

}  // namespace Driver
