#include "view/InfoNames.h"

#include "PlugInFacts.h"
#include "system/PropertyList.h"

namespace InstallerView {
namespace {

constexpr const char* kMicrophoneNameKey = "QVMicrophoneName";
constexpr const char* kAppNameKey = "QVAppName";

// The string under the key in the installer's Info dictionary. A value of
// another type counts as absent: the reader keeps only strings.
std::string infoString(const Driver::Context& context, const char* key, const char* fallback) {
    const auto strings = SystemServices::readDictionaryStrings(context.mainBundle / "Contents/Info.plist");
    if (!strings) return fallback;
    const auto value = strings->find(key);
    return value == strings->end() ? fallback : value->second;
}

}  // namespace

// By the plug-in's own rule, so that the name the window tells the user to
// choose is the one the audio server shows (an empty name is not used).
std::string installerMicrophoneName(const Driver::Context& context) {
    const std::string configured = infoString(context, kMicrophoneNameKey, "");
    return qvfacts::usesConfiguredMicrophoneName(configured.size()) ? configured : QV_DEFAULT_MICROPHONE_NAME;
}

std::string hostAppName(const Driver::Context& context) {
    return infoString(context, kAppNameKey, "");
}

}  // namespace InstallerView
