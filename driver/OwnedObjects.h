// What each object owns ('ownd'), as the audio server asks for it: the
// qualifier is a list of class IDs, and when it names any, only the owned
// objects whose class is one of them, or a subclass of one of them, count.
// The size call and the answer both go through ownedObjects, so the size
// reported is always the size answered.
#pragma once

#include <span>

#include "Platform.h"

namespace qv {

// The classes a qualifier names: its whole 32-bit class IDs, read in place
// (the block may be unaligned). No qualifier, or one too short to hold a
// class ID, names none, and then nothing is filtered out.
struct ClassFilter {
    const void* classes = nullptr;
    UInt32 count = 0;

    bool admits(AudioClassID objectClass, AudioClassID baseClass) const;
};
ClassFilter classFilterOf(UInt32 qualifierSize, const void* qualifier);

// A short list of object IDs held by value: no object owns more than two.
struct ObjectList {
    AudioObjectID ids[2] = {};
    UInt32 count = 0;

    std::span<const AudioObjectID> span() const { return {ids, count}; }
    UInt32 byteSize() const { return count * UInt32{sizeof(AudioObjectID)}; }
};

// The plug-in owns both devices; a device owns its stream, listed in the
// global scope and in the device's own direction only; a stream owns
// nothing. Each kept when the filter admits its class.
ObjectList ownedObjects(AudioObjectID object, AudioObjectPropertyScope scope, const ClassFilter& filter);

}  // namespace qv
