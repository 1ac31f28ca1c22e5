/*
 * Compares version records as text, not as numbers, so "1.0" and "1.00" differ.
 */
#include "Version.h"

#include "TextEquality.h"

namespace Driver {

bool Version::operator==(const Version& other) const {
    return SystemServices::canonicallyEqual(name, other.name) &&
           SystemServices::canonicallyEqual(build, other.build);
}

}  // namespace Driver
