/*
 * Checks a driver bundle and describes it as a sorted list of paths, sizes and digests, throwing a
 * Failure at the first thing that does not fit. The top folder, Info.plist and the executable it
 * names are checked first, then one walk covers the whole tree. Type checks go through statusOf,
 * which sees a link itself and not its target.
 */
#include "plugin/CarriedBundle.h"

#include <algorithm>
#include <system_error>

#include "plugin/Failure.h"
#include "system/FileDigest.h"
#include "system/PropertyList.h"

namespace Driver {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& bundle, const std::string& what) {
    throw Failure::message("This app's driver " + bundle.filename().string() + " cannot be installed: " + what + ".");
}

fs::file_status statusOf(const fs::path& bundle, const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A missing entry is not refused here but returned as a status that does not exist, so that
    // requireRegularFile can say "is missing".
    if (error && error != std::errc::no_such_file_or_directory) {
        refuse(bundle, path.lexically_relative(bundle).string() + " cannot be read (" + error.message() + ")");
    }
    return status;
}

// Tests only the last component for a link: a Contents that is itself a link passes here and is
// refused by the walk.
void requireRegularFile(const fs::path& bundle, const fs::path& relative) {
    const auto status = statusOf(bundle, bundle / relative);
    if (fs::is_symlink(status)) refuse(bundle, relative.string() + " is a link");
    if (!fs::exists(status)) refuse(bundle, relative.string() + " is missing");
    if (!fs::is_regular_file(status)) refuse(bundle, relative.string() + " is not a file");
}

}  // namespace

BundleListing listCarriedBundle(const fs::path& bundle) {
    const auto top = statusOf(bundle, bundle);
    if (fs::is_symlink(top)) refuse(bundle, "it is a link, not a folder");
    if (!fs::is_directory(top)) refuse(bundle, "it is not a folder");

    requireRegularFile(bundle, "Contents/Info.plist");
    const auto info = SystemServices::readDictionaryStrings(bundle / "Contents/Info.plist");
    const auto executable = info ? info->find("CFBundleExecutable") : std::map<std::string, std::string>::const_iterator{};
    // The name must be a single component, since ".." or "a/b" would lead away from an entry
    // directly in Contents/MacOS. The placeholder iterator is never read: a missing info ends the
    // test first.
    if (!info || executable == info->end() || executable->second.empty() ||
        executable->second.find('/') != std::string::npos || executable->second == "." || executable->second == "..") {
        refuse(bundle, "its Info.plist names no executable");
    }
    requireRegularFile(bundle, fs::path("Contents/MacOS") / executable->second);

    // The walk yields only what is inside the bundle, so the bundle itself is entered here, under
    // the empty path.
    BundleListing listing{{"", BundleEntry::Kind::folder, 0, {}}};
    std::error_code error;
    fs::recursive_directory_iterator walk(bundle, error), end;
    for (; !error && walk != end; walk.increment(error)) {
        const fs::path path = walk->path();
        const std::string relative = path.lexically_relative(bundle).generic_string();
        const auto status = statusOf(bundle, path);
        if (fs::is_symlink(status)) refuse(bundle, relative + " is a link");
        if (fs::is_directory(status)) {
            listing.push_back({relative, BundleEntry::Kind::folder, 0, {}});
        } else if (fs::is_regular_file(status)) {
            std::error_code sizeError;
            const auto size = fs::file_size(path, sizeError);
            const auto digest = SystemServices::sha256OfFile(path);
            if (sizeError || !digest) refuse(bundle, relative + " cannot be read");
            listing.push_back({relative, BundleEntry::Kind::file, size, *digest});
        } else {
            refuse(bundle, relative + " is neither a file nor a folder");
        }
    }
    // An error also ends the loop, so it must be told apart from a finished walk, or a partial
    // listing would be returned.
    if (error) refuse(bundle, "its folders cannot be read (" + error.message() + ")");
    // Directory order is unspecified; sorting makes it repeatable. A parent's path is a prefix of
    // its children's, so "Contents" precedes "Contents/MacOS".
    std::sort(listing.begin(), listing.end(), [](const BundleEntry& a, const BundleEntry& b) { return a.path < b.path; });
    return listing;
}

}  // namespace Driver
