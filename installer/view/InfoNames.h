// The two names the window takes from the installer's own Info.plist. Both
// are read afresh on every call: nothing caches them.
#pragma once

#include <string>

#include "plugin/Context.h"

namespace InstallerView {

// "QVMicrophoneName" as stored; "Virtual Microphone" when the key is missing,
// its value is not a string or is empty, as the plug-in names its device.
std::string installerMicrophoneName(const Driver::Context& context = Driver::Context::system());

// "QVAppName" as stored; the empty text when missing or not a string.
std::string hostAppName(const Driver::Context& context = Driver::Context::system());

}  // namespace InstallerView
