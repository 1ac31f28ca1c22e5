// The five property calls, one path through the tables for all of them.
// The checks run in one order everywhere: a missing address or out-pointer
// is 'nope', a property the object lacks is 'who?', and only then does the
// call do its own work. A failing call writes nothing.
//
// Any thread, several at once. Nothing here allocates; the only lock is the
// one the running-state answer takes to read the IO counts.

#include "Operations.h"
#include "PropertyTable.h"

namespace qv {

Boolean hasProperty(AudioObjectID object, const AudioObjectPropertyAddress* address) {
    return address != nullptr && PropertySizeFor(object, *address) >= 0;
}

OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress* address,
                            Boolean* outIsSettable) {
    if (address == nullptr || outIsSettable == nullptr) return kAudioHardwareIllegalOperationError;
    const PropertyRow* row = findProperty(object, address->mSelector);
    if (row == nullptr) return kAudioHardwareUnknownPropertyError;
    *outIsSettable = row->set != nullptr;
    return kAudioHardwareNoError;
}

// 'uidd' is 4 bytes whatever its qualifier names; the owned objects are as
// many as the qualifier's classes let through, alike here and in the answer.
OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* address,
                             UInt32 qualifierSize, const void* qualifier, UInt32* outDataSize) {
    if (address == nullptr || outDataSize == nullptr) return kAudioHardwareIllegalOperationError;
    const PropertyRow* row = findProperty(object, address->mSelector);
    if (row == nullptr) return kAudioHardwareUnknownPropertyError;
    *outDataSize = dataSizeOf(*row, object, address->mScope, qualifierSize, qualifier);
    return kAudioHardwareNoError;
}

OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                         UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                         UInt32* outDataSize, void* outData) {
    if (address == nullptr || outDataSize == nullptr || outData == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    const PropertyRow* row = findProperty(object, address->mSelector);
    if (row == nullptr) return kAudioHardwareUnknownPropertyError;
    return row->answer({object, address->mScope, qualifierSize, qualifier,
                        {dataSize, outDataSize, outData}});
}

// Nothing is settable to anything but what it already is, so an accepted
// request stores nothing and the host is told of no change.
OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address, UInt32,
                         const void*, UInt32 dataSize, const void* data) {
    if (address == nullptr || data == nullptr) return kAudioHardwareIllegalOperationError;
    const PropertyRow* row = findProperty(object, address->mSelector);
    if (row == nullptr) return kAudioHardwareUnknownPropertyError;
    if (row->set == nullptr) return kAudioHardwareUnsupportedOperationError;
    return row->set(dataSize, data);
}

}  // namespace qv
