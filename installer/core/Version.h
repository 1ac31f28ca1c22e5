// The version record of a driver bundle, as its Info.plist states it.
#pragma once

#include <string>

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

}  // namespace Driver
