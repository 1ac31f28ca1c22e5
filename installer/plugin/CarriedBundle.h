// What the installer checks of the carried bundle before the administrator
// prompt, and the listing of it that the privileged command carries.
#pragma once

#include <filesystem>

#include "plugin/InstallCommand.h"

namespace Driver {

// Lists every entry of the bundle (relative path, kind, size and SHA-256 of
// each file), parents before their children, once it has checked that the
// bundle is a real folder (not a link) holding a regular
// Contents/Info.plist, which names its executable (CFBundleExecutable), a
// regular Contents/MacOS/<executable>, and nothing but folders and regular
// files: no link anywhere. Throws Failure::message with one line that names
// the bundle and what is wrong otherwise. Reads only.
BundleListing listCarriedBundle(const std::filesystem::path& bundle);

}  // namespace Driver
