#include "view/InfoNames.h"

#include "system/PropertyList.h"

namespace InstallerView {
namespace {

constexpr const char* kMicrophoneNameKey = "QVMicrophoneName";
constexpr const char* kAppNameKey = "QVAppName";
constexpr const char* kDefaultMicrophoneName = "Virtual Microphone";

// The string under the key in the installer's Info dictionary. A value of
// another type counts as absent: the reader keeps only strings.
std::string infoString(const Driver::Context& context, const char* key, const char* fallback) {
    const auto strings = SystemServices::readDictionaryStrings(context.mainBundle / "Contents/Info.plist");
    if (!strings) return fallback;
    const auto value = strings->find(key);
    return value == strings->end() ? fallback : value->second;
}

}  // namespace

std::string installerMicrophoneName(const Driver::Context& context) {
    return infoString(context, kMicrophoneNameKey, kDefaultMicrophoneName);
}

std::string hostAppName(const Driver::Context& context) {
    return infoString(context, kAppNameKey, "");
}

}  // namespace InstallerView
