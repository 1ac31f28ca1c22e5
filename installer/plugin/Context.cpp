#include "plugin/Context.h"

#include "plugin/BundleLocations.h"
#include "system/MainBundle.h"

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

}  // namespace

const Context& Context::system() {
    // Made once: the installer's bundle and the user's temporary directory do
    // not change while it runs.
    static const Context context{
        SystemServices::mainBundlePath(),
        Driver::halDirectory(),
        userTemporaryDirectory(),
        &SystemServices::executeScript,
    };
    return context;
}

}  // namespace Driver
