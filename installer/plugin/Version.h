// The version record of a driver bundle, as its Info.plist states it, and
// how it is read.
#pragma once

#include <optional>
#include <string>

#include "plugin/BundleLocations.h"

namespace Driver {

// Versions are never ordered: any difference makes two records unequal, and
// nothing decides that one is newer than another.
struct Version {
    std::string name;   // CFBundleShortVersionString
    std::string build;  // CFBundleVersion

    // Equal names and equal builds, as texts; canonically equivalent Unicode
    // forms count as equal. Names are compared first.
    bool operator==(const Version& other) const;
};

// The version in the bundle's Contents/Info.plist, or none when the bundle is
// none, or the Info.plist is missing, unreadable, not a dictionary, or lacks
// either version key as a string. Reads the disk on every call. Never throws.
std::optional<Version> readVersion(const std::optional<URL>& bundle);

}  // namespace Driver
