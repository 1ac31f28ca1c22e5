// Typed reads and writes of properties through the CoreAudio client API
// (AudioObjectGetPropertyData and its kin), each keeping the status the
// system answered.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halhost::systemapi {

// A failed call: the function's status and what was asked.
class PropertyError : public std::runtime_error {
public:
    PropertyError(const std::string& what, OSStatus status) : std::runtime_error(what), status_(status) {}
    OSStatus status() const { return status_; }

private:
    OSStatus status_;
};

inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// Fixed-size answers; each throws PropertyError on an error status or an
// answer of another size.
UInt32 readUInt32(AudioObjectID object, AudioObjectPropertySelector selector,
                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
Float64 readFloat64(AudioObjectID object, AudioObjectPropertySelector selector,
                    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
AudioValueRange readRange(AudioObjectID object, AudioObjectPropertySelector selector);
AudioStreamBasicDescription readFormat(AudioObjectID object, AudioObjectPropertySelector selector);
// A CFString answer as UTF-8 (the reference handed out is released).
std::string readString(AudioObjectID object, AudioObjectPropertySelector selector);
// An array of object IDs, of the size the system announces.
std::vector<AudioObjectID> readObjects(AudioObjectID object, AudioObjectPropertySelector selector,
                                       AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
// kAudioHardwarePropertyTranslateUIDToDevice on the system object.
AudioObjectID translateUID(const std::string& uid);
// kAudioHardwarePropertyDeviceForUID on the system object (an
// AudioValueTranslation from the UID to the device).
AudioObjectID deviceForUIDTranslation(const std::string& uid);

// AudioObjectHasProperty: another maker's device need not implement every
// property, and reading one it lacks answers "unknown property".
bool hasProperty(AudioObjectID object, AudioObjectPropertySelector selector,
                 AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);

void writeUInt32(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 value);

}  // namespace halhost::systemapi
