// Readable failure output for the window's values in the installer tests.
#pragma once

#include <ostream>

#include "view/Outcome.h"
#include "plugin/Version.h"

namespace InstallerView {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// Outcome. A failure prints its message too, which tells two different failures apart.
inline void PrintTo(const Outcome& outcome, std::ostream* out) {
    switch (outcome.kind()) {
        case Outcome::Kind::installed: *out << "installed"; break;
        case Outcome::Kind::removed: *out << "removed"; break;
        case Outcome::Kind::failed: *out << "failed(\"" << outcome.message() << "\")"; break;
        case Outcome::Kind::installedNotPublished: *out << "installedNotPublished"; break;
        case Outcome::Kind::removedStillShown: *out << "removedStillShown"; break;
    }
}

}  // namespace InstallerView

namespace Driver {

// A version named 2.1 with build 58 prints as 2.1 (58).
inline void PrintTo(const Version& version, std::ostream* out) {
    *out << version.name << " (" << version.build << ")";
}

}  // namespace Driver
