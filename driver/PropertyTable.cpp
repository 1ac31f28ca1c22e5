// Finding an object's table and a property's row and size. The tables are
// short (a few dozen rows at most), so a linear walk is both the simplest
// lookup and fast enough; it allocates nothing and takes no lock.

#include "PropertyTable.h"

#include "Codes.h"
#include "OwnedObjects.h"

namespace qv {
namespace {

std::span<const PropertyRow> tableOf(AudioObjectID object) {
    switch (object) {
        case PlugInObject: return plugInProperties;
        case MicrophoneDevice:
        case FeedDevice: return deviceProperties;
        case MicrophoneStream:
        case FeedStream: return streamProperties;
        default: return {};
    }
}

}  // namespace

bool streamListedInScope(AudioObjectID device, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyScope ownDirection =
        device == MicrophoneDevice ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    return scope == kAudioObjectPropertyScopeGlobal || scope == ownDirection;
}

const PropertyRow* findProperty(AudioObjectID object, AudioObjectPropertySelector selector) {
    for (const PropertyRow& row : tableOf(object)) {
        if (row.selector == selector) return &row;
    }
    return nullptr;
}

UInt32 dataSizeOf(const PropertyRow& row, AudioObjectID object, AudioObjectPropertyScope scope,
                  UInt32 qualifierSize, const void* qualifier) {
    switch (row.size.rule) {
        case SizeRule::fixed: break;
        case SizeRule::streamScope:
            if (!streamListedInScope(object, scope)) return 0;
            break;
        case SizeRule::ownedObjects:
            return ownedObjects(object, scope, classFilterOf(qualifierSize, qualifier)).byteSize();
    }
    return row.size.bytes;
}

SInt32 PropertySizeFor(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    const PropertyRow* row = findProperty(object, address.mSelector);
    if (row == nullptr) return -1;
    return static_cast<SInt32>(dataSizeOf(*row, object, address.mScope, 0, nullptr));
}

}  // namespace qv
