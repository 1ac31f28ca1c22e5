// The shape of a property table. Each object kind (plug-in, device, stream)
// has one table: a row per property with its selector, its data size (or
// the scope rule that decides it), the answer GetPropertyData gives and, for
// the few settable properties, the check SetPropertyData runs. The dispatch
// (PropertyDispatch.cpp) walks these rows for all five property calls, so a
// property exists, has a size, an answer and a settable flag in one place.
#pragma once

#include <span>

#include "BufferRules.h"
#include "Platform.h"

namespace qv {

// What a row's answer may look at: the object (the device tables serve two
// devices), the scope (read by the scope-dependent device answers only) and
// the qualifier (read by 'uidd' and 'ownd' only). The element is never
// looked at.
struct PropertyRequest {
    AudioObjectID object;
    AudioObjectPropertyScope scope;
    UInt32 qualifierSize;
    const void* qualifier;
    Reply reply;
};

using PropertyAnswer = OSStatus (*)(const PropertyRequest& request);
// Validates the data of a SetPropertyData call. Nothing is ever stored: the
// objects have one fixed format, so a check is all a setter can do.
using PropertyCheck = OSStatus (*)(UInt32 dataSize, const void* data);

// The size a row reports. Most are fixed; a device's stream list ('stm#')
// holds its stream only in the global scope and in the device's own
// direction, and is empty (size 0) in any other scope; the owned objects
// ('ownd') are as many as the scope and the qualifier's classes let through
// (OwnedObjects.h).
enum class SizeRule { fixed, streamScope, ownedObjects };
struct PropertySize {
    UInt32 bytes;
    SizeRule rule;
};
constexpr PropertySize bytes(UInt32 count) { return {count, SizeRule::fixed}; }
constexpr PropertySize bytesInStreamScope(UInt32 count) { return {count, SizeRule::streamScope}; }
constexpr PropertySize ownedObjectsSize() { return {0, SizeRule::ownedObjects}; }

struct PropertyRow {
    AudioObjectPropertySelector selector;
    PropertySize size;
    PropertyAnswer answer;
    // Null for every property that is not settable.
    PropertyCheck set = nullptr;
};

// The tables (PlugInProperties.cpp, DeviceProperties.cpp, StreamProperties.cpp).
extern const std::span<const PropertyRow> plugInProperties;
extern const std::span<const PropertyRow> deviceProperties;
extern const std::span<const PropertyRow> streamProperties;

// The scope rule: a device lists its stream under the global scope and under
// its own direction (input for the microphone, output for the Feed device).
bool streamListedInScope(AudioObjectID device, AudioObjectPropertyScope scope);

// The row of the object's property, or null when the object has no such
// property or the object ID is none of ours.
const PropertyRow* findProperty(AudioObjectID object, AudioObjectPropertySelector selector);

// The data size of the object's property in bytes, or -1 when it has none,
// as asked with no qualifier.
SInt32 PropertySizeFor(AudioObjectID object, const AudioObjectPropertyAddress& address);
// The row's data size for this object, scope and qualifier.
UInt32 dataSizeOf(const PropertyRow& row, AudioObjectID object, AudioObjectPropertyScope scope,
                  UInt32 qualifierSize, const void* qualifier);

// A constant 32-bit answer under the fixed rule, as a row's answer.
template <UInt32 value>
OSStatus fixedNumber(const PropertyRequest& request) {
    return answerFixed(request.reply, value);
}

// An answer under the empty rule, as a row's answer.
inline OSStatus emptyList(const PropertyRequest& request) { return answerEmpty(request.reply); }

// The 'ownd' answer of every object, under the whole-IDs rule
// (OwnedObjects.cpp).
OSStatus answerOwnedObjects(const PropertyRequest& request);

}  // namespace qv
