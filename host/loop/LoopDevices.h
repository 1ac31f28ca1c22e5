// Finds the two devices of a loop among the loaded plug-ins, the way a user
// names them: the microphone by its UID (or the first visible input device),
// and the output device it is related to, which plays into it.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <optional>
#include <string>
#include <vector>

#include "loader/PlugInLoader.h"

namespace halhost {

// The two devices of a loop and the plug-in they belong to.
struct LoopDevices {
    AudioServerPlugInDriverRef driver = nullptr;
    AudioObjectID microphone = kAudioObjectUnknown;
    AudioObjectID feed = kAudioObjectUnknown;
};

struct NamedLoopDevices {
    LoopDevices devices;
    std::string microphoneName;
    std::string feedName;
    std::string bundleName;
};

// Throws std::runtime_error with a one-line reason: no device has that UID,
// it has no input, or its plug-in has no output device to play into.
NamedLoopDevices findLoopDevices(const std::vector<LoadedPlugIn>& plugIns, const std::optional<std::string>& uid);

}  // namespace halhost
