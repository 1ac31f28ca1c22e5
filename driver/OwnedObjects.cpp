// Owned objects filtered by class. Any thread; nothing is allocated and no
// lock is taken: the qualifier is read where it lies.

#include "OwnedObjects.h"

#include <cstring>

#include "Codes.h"
#include "PropertyConstants.h"
#include "PropertyTable.h"

namespace qv {

bool ClassFilter::admits(AudioClassID objectClass, AudioClassID baseClass) const {
    if (count == 0) return true;
    const auto* bytes = static_cast<const unsigned char*>(classes);
    for (UInt32 i = 0; i < count; ++i) {
        AudioClassID named = 0;
        std::memcpy(&named, bytes + i * sizeof(AudioClassID), sizeof named);
        if (named == objectClass || named == baseClass) return true;
    }
    return false;
}

ClassFilter classFilterOf(UInt32 qualifierSize, const void* qualifier) {
    if (qualifier == nullptr) return {};
    return {qualifier, qualifierSize / UInt32{sizeof(AudioClassID)}};
}

ObjectList ownedObjects(AudioObjectID object, AudioObjectPropertyScope scope, const ClassFilter& filter) {
    ObjectList owned;
    // Devices and streams derive directly from the base object class, as
    // their 'bcls' answers say.
    const auto keep = [&](AudioObjectID id, AudioClassID objectClass) {
        if (filter.admits(objectClass, kAudioObjectClassID)) owned.ids[owned.count++] = id;
    };
    switch (object) {
        case PlugInObject:
            for (AudioObjectID device : deviceList) keep(device, kAudioDeviceClassID);
            break;
        case MicrophoneDevice:
        case FeedDevice:
            if (streamListedInScope(object, scope)) {
                keep(object == MicrophoneDevice ? MicrophoneStream : FeedStream, kAudioStreamClassID);
            }
            break;
        default: break;
    }
    return owned;
}

OSStatus answerOwnedObjects(const PropertyRequest& request) {
    const ObjectList owned =
        ownedObjects(request.object, request.scope, classFilterOf(request.qualifierSize, request.qualifier));
    return answerWholeIDs(request.reply, owned.span());
}

}  // namespace qv
