// Loads audio server plug-ins the way the audio server does: every
// "*.driver" bundle of a HAL directory, through its Info.plist's factory
// registration for the audio server plug-in type, QueryInterface for the
// driver interface and Initialize with the host's own host interface. This is
// the one way anything in this project loads a plug-in.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace halhost {

// Where the audio server looks for plug-ins on a Mac, and so where halhost
// and the stand-in audio system look unless told otherwise.
inline const char* const kDefaultHalDirectory = "/Library/Audio/Plug-Ins/HAL";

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

// The steps of loading one bundle, for callers that load a bundle of their
// own or look at a plug-in before it is initialised. Each throws a
// LoadFailure whose message is the reason, without the bundle's name.
class LoadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The "*.driver" entries directly inside halDirectory, in name order. Throws
// std::runtime_error, naming the directory, when it is missing, not a
// directory or cannot be read (loadPlugIns lets that through).
std::vector<std::filesystem::path> findPlugInBundles(const std::filesystem::path& halDirectory);

using PlugInFactory = void* (*)(CFAllocatorRef allocator, CFUUIDRef requestedType);

// A bundle whose executable is loaded and whose factory for the audio server
// plug-in type is found.
struct OpenedBundle {
    std::filesystem::path bundle;
    std::string factoryName;
    PlugInFactory factory = nullptr;
};

// Reads the Info.plist, finds the factory registered for the plug-in type
// and loads the executable (RTLD_LOCAL, never closed).
OpenedBundle openBundle(const std::filesystem::path& bundle);
// Loads Contents/MacOS/<executable> of a bundle and finds the named factory
// without reading the Info.plist: for bundles whose Info.plist the audio
// server would refuse but whose code is still to be tried (test fixtures).
OpenedBundle openExecutable(const std::filesystem::path& bundle, const std::string& executable,
                            const std::string& factoryName);
// Calls the factory with the plug-in type and checks the driver table it
// hands out: no slot may be null.
AudioServerPlugInDriverRef createDriver(const OpenedBundle& opened);
// QueryInterface for the driver interface; the reference it answers, whose
// table is checked as well.
AudioServerPlugInDriverRef queryDriverInterface(AudioServerPlugInDriverRef driver);
// Initialize with the given host interface (by default the host's own).
void initializeDriver(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
void initializeDriver(AudioServerPlugInDriverRef driver);
// All of the above for one bundle.
LoadedPlugIn loadPlugIn(const std::filesystem::path& bundle);

}  // namespace halhost
