// Placeholder until the property tables land: every property call is
// refused, so the audio server sees objects without properties.

#include "Operations.h"

namespace qv {

Boolean hasProperty(AudioObjectID, const AudioObjectPropertyAddress*) { return false; }

OSStatus isPropertySettable(AudioObjectID, const AudioObjectPropertyAddress*, Boolean*) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress*, UInt32, const void*,
                             UInt32*) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress*, UInt32, const void*,
                         UInt32, UInt32*, void*) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress*, UInt32, const void*,
                         UInt32, const void*) {
    return kAudioHardwareUnsupportedOperationError;
}

}  // namespace qv
