// Placeholder until the data path lands.

#include "Operations.h"

namespace qv {

OSStatus doIOOperation(AudioObjectID, AudioObjectID, UInt32, UInt32,
                       const AudioServerPlugInIOCycleInfo*, void*) {
    return kAudioHardwareUnsupportedOperationError;
}

}  // namespace qv
