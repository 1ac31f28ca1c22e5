// Loads audio server plug-ins the way the audio server does: every
// "*.driver" bundle of a HAL directory, through its Info.plist's factory
// registration for the audio server plug-in type, QueryInterface for the
// driver interface and Initialize with the host's own host interface. This is
// the one way anything in this project loads a plug-in.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <filesystem>
#include <iosfwd>
#include <vector>

namespace halhost {

// A plug-in that loaded and initialised. Like the audio server, the host
// never unloads it: it stays loaded until the process ends.
struct LoadedPlugIn {
    // The ".driver" bundle it came from.
    std::filesystem::path bundle;
    // The driver reference the factory handed out; Initialize has run.
    AudioServerPlugInDriverRef driver = nullptr;
};

// Loads every "*.driver" bundle directly inside halDirectory, in name order.
// A bundle that cannot be loaded gets one line on `errors` naming the bundle
// and the reason; the others still load.
std::vector<LoadedPlugIn> loadPlugIns(const std::filesystem::path& halDirectory, std::ostream& errors);

}  // namespace halhost
