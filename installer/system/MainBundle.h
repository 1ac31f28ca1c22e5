// The installer's own application bundle and the resources it carries.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace SystemServices {

// The running application's bundle directory (the .app).
std::filesystem::path mainBundlePath();

// The resources at the top level of the bundle's resources whose names end in
// "." + extension, in the order the platform lists them. Empty when there are
// none or the resources cannot be listed.
std::vector<std::filesystem::path> resourcesWithExtension(const std::filesystem::path& bundle,
                                                          const std::string& extension);

}  // namespace SystemServices
