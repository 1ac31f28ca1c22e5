#include <system_error>

#include "plugin/BundleLocations.h"
#include "system/MainBundle.h"

namespace Driver {

const URL& halDirectory() {
    // A function-local static is initialised exactly once, also when two
    // threads ask for it first at the same moment, and is never changed.
    static const URL directory{"/Library/Audio/Plug-Ins/HAL"};
    return directory;
}

std::optional<URL> carriedURL(const Context& context) {
    const auto resources = SystemServices::resourcesWithExtension(context.mainBundle, "driver");
    if (resources.empty()) return std::nullopt;
    // Further driver resources are ignored: the first one the platform lists
    // is the carried bundle, for installing and for finding the installed copy.
    return resources.front();
}

std::optional<URL> namesakeIn(const URL& directory, const URL& bundle) {
    // Walks back over the empty and "." components that trailing separators
    // and "/." leave; filename() alone gives "" for "X.driver/", and the
    // directory joined with "" is the directory itself.
    URL rest = bundle;
    while (!rest.empty() && rest.has_relative_path() &&
           (rest.filename().empty() || rest.filename() == ".")) {
        rest = rest.parent_path();
    }
    const URL name = rest.has_relative_path() ? rest.filename() : URL();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return directory / name;
}

std::optional<URL> installedURL(const Context& context) {
    const auto carried = carriedURL(context);
    if (!carried) return std::nullopt;
    const auto candidate = namesakeIn(context.halDirectory, *carried);
    if (!candidate) return std::nullopt;
    // Anything of that name counts, a plain file too. Like the platform's
    // existence test this follows a symbolic link, and a failed test counts
    // as absence.
    std::error_code error;
    if (!std::filesystem::exists(*candidate, error) || error) return std::nullopt;
    return candidate;
}

}  // namespace Driver
