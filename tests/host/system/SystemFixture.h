// The stand-in audio system of a test process, loaded once with a HAL
// directory of two private copies of the built plug-in: two plug-ins that
// number their objects alike, as two plug-ins on a Mac may.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <string>
#include <vector>

namespace qvtest {

const std::string kMicrophoneUID = QV_UID_PREFIX ".virtualmicrophone";
const std::string kFeedUID = QV_UID_PREFIX ".virtualmicrophone.feed";

// Loads the system on first use; later calls return at once.
void loadSystemWithTwoPlugIns();

// Reads through the client API; each fails the test on an error status.
std::vector<AudioObjectID> objectsOf(AudioObjectID object, AudioObjectPropertySelector selector,
                                     AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
UInt32 uint32Of(AudioObjectID object, AudioObjectPropertySelector selector,
                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
// kAudioHardwarePropertyTranslateUIDToDevice
AudioObjectID deviceOf(const std::string& uid);

}  // namespace qvtest
