#include <system_error>

#include "Driver.h"
#include "MainBundle.h"

namespace Driver {

std::optional<URL> carriedURL(const Context& context) {
    const auto resources = Platform::resourcesWithExtension(context.mainBundle, "driver");
    if (resources.empty()) return std::nullopt;
    // Further driver resources are ignored: the first one the platform lists
    // is the carried bundle, for installing and for finding the installed copy.
    return resources.front();
}

std::optional<URL> installedURL(const Context& context) {
    const auto carried = carriedURL(context);
    if (!carried) return std::nullopt;
    URL candidate = context.halDirectory / carried->filename();
    // Anything of that name counts, a plain file too. Like the platform's
    // existence test this follows a symbolic link, and a failed test counts
    // as absence.
    std::error_code error;
    if (!std::filesystem::exists(candidate, error) || error) return std::nullopt;
    return candidate;
}

}  // namespace Driver
