// Constants that more than one object answers with: the device list and the
// strings that name the vendor and identify the devices.
#pragma once

#include "Codes.h"
#include "PlugInFacts.h"
#include "Platform.h"

namespace qv {

// Both devices, microphone first: what the plug-in owns and lists, and what
// each device names as its related devices.
inline constexpr AudioObjectID deviceList[] = {MicrophoneDevice, FeedDevice};

// Constant strings are never freed, so handing them out needs no extra
// reference and the caller's release of them does nothing.
inline CFStringRef manufacturerName() { return CFSTR("Tessoray Studios"); }
// Clients keep these to find the devices again across restarts; the prefix
// is a build setting so that a vendor's devices never clash with another's.
inline CFStringRef microphoneUID() { return CFSTR(QV_UID_PREFIX QV_MICROPHONE_UID_SUFFIX); }
inline CFStringRef feedUID() { return CFSTR(QV_UID_PREFIX QV_FEED_UID_SUFFIX); }
inline CFStringRef modelUID() { return CFSTR(QV_UID_PREFIX QV_MODEL_UID_SUFFIX); }

}  // namespace qv
