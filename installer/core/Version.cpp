#include "Version.h"

#include "TextEquality.h"

namespace Driver {

bool Version::operator==(const Version& other) const {
    return Platform::canonicallyEqual(name, other.name) &&
           Platform::canonicallyEqual(build, other.build);
}

}  // namespace Driver
