#include <algorithm>
#include <system_error>

#include "system/MainBundle.h"

namespace SystemServices {

std::filesystem::path mainBundlePath() {
    // The executable lies in <name>.app/Contents/MacOS, as on a Mac.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().parent_path().parent_path();
}

std::vector<std::filesystem::path> resourcesWithExtension(const std::filesystem::path& bundle,
                                                          const std::string& extension) {
    std::vector<std::filesystem::path> found;
    if (bundle.empty()) return found;
    const std::string suffix = "." + extension;
    std::error_code error;
    std::filesystem::directory_iterator entries(bundle / "Contents/Resources", error);
    if (error) return found;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) return {};
        const std::string name = entry->path().filename().string();
        if (name.size() > suffix.size() && name.ends_with(suffix)) found.push_back(entry->path());
    }
    // Directory order is arbitrary here; listing by name makes "the first
    // one the platform lists" the same on every run.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace SystemServices
