// The four ways a property answer meets the caller's buffer. Every answer
// goes through exactly one of them, so the rules for how much is written,
// and when nothing is, live in this one place.
//
// None of them writes a byte beyond the stated buffer size, and none writes
// the size or the data on a failing path.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>

#include "Platform.h"

namespace qv {

// The caller's side of GetPropertyData: the buffer size it states, where the
// size written goes and the buffer itself (possibly unaligned).
struct Reply {
    UInt32 capacity;
    UInt32* sizeWritten;
    void* data;
};

// fixed: the whole value or '!siz'.
template <class Value>
OSStatus answerFixed(const Reply& reply, const Value& value) {
    // Scalars are answered as UInt32 or Float64 on purpose: an enum or bool
    // here would silently take the size of whatever type the compiler chose.
    static_assert(std::is_trivially_copyable_v<Value> && !std::is_enum_v<Value> &&
                  !std::is_same_v<Value, bool>);
    if (reply.capacity < sizeof(Value)) return kAudioHardwareBadPropertySizeError;
    std::memcpy(reply.data, &value, sizeof(Value));
    *reply.sizeWritten = sizeof(Value);
    return kAudioHardwareNoError;
}

// whole IDs: as many IDs from the front of the list as fit whole; a buffer
// too small for one gets none, which is still a success.
inline OSStatus answerWholeIDs(const Reply& reply, std::span<const AudioObjectID> ids) {
    const size_t count = std::min<size_t>(reply.capacity / sizeof(AudioObjectID), ids.size());
    if (count > 0) std::memcpy(reply.data, ids.data(), count * sizeof(AudioObjectID));
    *reply.sizeWritten = static_cast<UInt32>(count * sizeof(AudioObjectID));
    return kAudioHardwareNoError;
}

// all or none: like fixed, but a buffer too small gets nothing and success.
template <class Value>
OSStatus answerAllOrNone(const Reply& reply, const Value& value) {
    if (reply.capacity < sizeof(Value)) {
        *reply.sizeWritten = 0;
        return kAudioHardwareNoError;
    }
    return answerFixed(reply, value);
}

// empty: a list the object has but that never holds anything.
inline OSStatus answerEmpty(const Reply& reply) {
    *reply.sizeWritten = 0;
    return kAudioHardwareNoError;
}

}  // namespace qv
