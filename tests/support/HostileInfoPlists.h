// Info.plists a hostile user could put in a driver bundle, for the readers
// that must survive them: the installer's version reading and the stand-in
// CoreFoundation's bundles. Each is the usual version dictionary
// (QVMicrophoneName "x", version 1.0, build 1) made unreadable one way.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

struct InfoPlistShape {
    std::string what;
    // Makes the file (or what stands in its place) at the given path.
    std::function<void(const std::filesystem::path& infoPlist)> make;
    // Whether a reader finds the version in it.
    bool readable;
};

// The version dictionary's XML, with extra raw XML inside the <dict> and the
// given CFBundleShortVersionString.
std::string versionDictionaryXml(const std::string& extraEntries = "", const std::string& name = "1.0");

// Harmless shapes first (they show the rest fail for their hostility alone),
// then every hostile one.
std::vector<InfoPlistShape> infoPlistShapes();

}  // namespace qvtest
