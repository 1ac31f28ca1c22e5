// Where the driver operations find the installer's bundle, the HAL directory,
// the temporary directory and the privileged runner. The product uses only
// the system context and has no way to change it; tests make their own to
// point the same code at fixture bundles and directories.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/ScriptRunner.h"

namespace Driver {

struct Context {
    // The installer's own application bundle, which carries the driver.
    std::filesystem::path mainBundle;
    // Where the audio server looks for plug-ins.
    std::filesystem::path halDirectory;
    // The user's temporary directory, home of the staging directories.
    std::filesystem::path temporaryDirectory;
    // Runs AppleScript source with the platform's privileges prompt.
    std::function<std::optional<SystemServices::ScriptError>(const std::string& source)> executeScript;
    // The UIDs among those given whose devices the audio server publishes
    // now, asked afresh on every call. Without it (test fixtures that run no
    // audio server) there is nothing to wait for.
    std::function<std::set<std::string>(const Context& context, const std::vector<std::string>& uids)>
        publishedDeviceUIDs;

    // The running installer's bundle, the real HAL directory, the platform's
    // temporary directory, script runner and audio server.
    static const Context& system();
};

}  // namespace Driver
