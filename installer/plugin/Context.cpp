#include "plugin/Context.h"

#include "plugin/BundleLocations.h"
#include "system/MainBundle.h"
#include "system/PublishedDevices.h"

namespace Driver {
namespace {

// The user's temporary directory. The context is made by lookups that never
// throw, so an unusable answer from the platform falls back to /tmp.
std::filesystem::path userTemporaryDirectory() {
    std::error_code error;
    auto directory = std::filesystem::temp_directory_path(error);
    if (error || directory.empty()) directory = "/tmp";
    return directory;
}

// Off the Mac the probe that stands in for asking the audio server is one of
// the installer's own programs, in its bundle; it loads the context's HAL
// folder.
std::set<std::string> publishedBySystem(const Context& context, const std::vector<std::string>& uids) {
    return SystemServices::publishedDeviceUIDs(
        uids, {context.mainBundle / "Contents/Helpers/qv-published-devices", context.halDirectory,
               std::chrono::seconds(10)});
}

}  // namespace

const Context& Context::system() {
    // Made once: the installer's bundle and the user's temporary directory do
    // not change while it runs.
    static const Context context{
        SystemServices::mainBundlePath(),
        Driver::halDirectory(),
        userTemporaryDirectory(),
        &SystemServices::executeScript,
        &publishedBySystem,
    };
    return context;
}

}  // namespace Driver
