// Placeholder until the device clock lands: IO cannot be started.

#include "Operations.h"

namespace qv {

OSStatus startIO(AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }
OSStatus stopIO(AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }
OSStatus zeroTimeStamp(AudioObjectID, Float64*, UInt64*, UInt64*) {
    return kAudioHardwareUnsupportedOperationError;
}
OSStatus willDoIOOperation(AudioObjectID, UInt32, Boolean*, Boolean*) {
    return kAudioHardwareUnsupportedOperationError;
}
OSStatus beginOrEndIOOperation(AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }

}  // namespace qv
