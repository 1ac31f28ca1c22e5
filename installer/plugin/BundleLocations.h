// Where the carried and the installed driver bundle are. Nothing here
// caches: every call reads the file system afresh, so a location asked for
// right after an install reflects the disk.
#pragma once

#include <filesystem>
#include <optional>

#include "plugin/Context.h"

namespace Driver {

using URL = std::filesystem::path;

// "/Library/Audio/Plug-Ins/HAL", made once on first use. The directory need
// not exist.
const URL& halDirectory();

// The first resource with the extension "driver" at the top level of the
// installer's resources, or none. Never throws.
std::optional<URL> carriedURL(const Context& context = Context::system());

// The carried bundle's name inside the HAL directory, when anything (a
// directory or a file) exists there; none when nothing is carried. Never
// throws.
std::optional<URL> installedURL(const Context& context = Context::system());

// The entry of the bundle's directory name directly inside the directory:
// the bundle's last path component, taken as the platform takes it (trailing
// separators and "." components ignored). None when the bundle's path has no
// such component (it is empty, the root, or ends in ".."): the result is
// never the directory itself nor anything outside it. Pure.
std::optional<URL> namesakeIn(const URL& directory, const URL& bundle);

}  // namespace Driver
