#include "plugin/Version.h"

#include "system/PropertyList.h"
#include "system/TextEquality.h"

namespace Driver {

bool Version::operator==(const Version& other) const {
    return SystemServices::canonicallyEqual(name, other.name) &&
           SystemServices::canonicallyEqual(build, other.build);
}

std::optional<Version> readVersion(const std::optional<URL>& bundle) {
    if (!bundle) return std::nullopt;
    const auto strings = SystemServices::readDictionaryStrings(*bundle / "Contents/Info.plist");
    if (!strings) return std::nullopt;
    // A key stored as another type (a number, a date) is not converted: the
    // bundle then has no version at all.
    const auto name = strings->find("CFBundleShortVersionString");
    if (name == strings->end()) return std::nullopt;
    const auto build = strings->find("CFBundleVersion");
    if (build == strings->end()) return std::nullopt;
    return Version{name->second, build->second};
}

}  // namespace Driver
