/*
 * Fetches the properties of one plug-in object and turns the raw answers into typed values. All
 * reads go through one routine that asks for the size and then the data; above it, one template
 * checks for exactly one value and another for a whole number of elements, and the public readers
 * pick the type. A status travels up unchanged with the result, and a shape that does not fit
 * becomes a size error, so callers check the status before using the value.
 */
#include "inventory/PropertyReader.h"

#include <unistd.h>

#include <cstring>

#include "text/CFText.h"

namespace halhost {
namespace {

// No property of an audio object comes near this; a larger announced size
// is a plug-in's fault and is not worth the allocation.
constexpr UInt32 kMaxPropertySize = 1 << 20;

}  // namespace

// Always addresses the main element and names this process as the client. The same qualifier goes
// to both calls, as the size may depend on it. On any failure the returned vector is empty.
PropertyValue<std::vector<std::byte>> PropertyReader::bytes(AudioObjectPropertySelector selector,
                                                            AudioObjectPropertyScope scope, const void* qualifier,
                                                            UInt32 qualifierSize) const {
    PropertyValue<std::vector<std::byte>> result;
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    const pid_t client = getpid();
    UInt32 size = 0;
    result.status = (*driver_)->GetPropertyDataSize(driver_, object_, client, &address, qualifierSize, qualifier, &size);
    if (!result.ok()) return result;
    // Checked before the buffer is allocated, since the size comes from the plug-in. Exactly the
    // maximum is still accepted.
    if (size > kMaxPropertySize) {
        result.status = kAudioHardwareBadPropertySizeError;
        return result;
    }
    result.value.resize(size);
    UInt32 written = 0;
    // GetPropertyData wants a non-null buffer even for an empty answer.
    std::byte empty{};
    void* buffer = size > 0 ? static_cast<void*>(result.value.data()) : &empty;
    result.status =
        (*driver_)->GetPropertyData(driver_, object_, client, &address, qualifierSize, qualifier, size, &written, buffer);
    // The plug-in may write less than it announced, but a count above the buffer's size cannot
    // describe valid data and turns success into an error.
    if (result.ok() && written > size) result.status = kAudioHardwareBadPropertySizeError;
    if (!result.ok()) {
        result.value.clear();
        return result;
    }
    // Drops the unwritten tail: if 16 bytes were announced and 12 written, the checks on shape
    // above this see 12.
    result.value.resize(written);
    return result;
}

// Defined here rather than in the header because the template is private and used only by the
// readers below.
template <typename T>
PropertyValue<T> PropertyReader::scalar(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) const {
    PropertyValue<T> result;
    const auto data = bytes(selector, scope);
    result.status = data.status;
    if (!data.ok()) return result;
    // A shorter answer would leave part of the value unset and a longer one is another type, so
    // both are refused: a UInt32 needs exactly 4 bytes.
    if (data.value.size() != sizeof(T)) {
        result.status = kAudioHardwareBadPropertySizeError;
        return result;
    }
    // Copied rather than cast, because the bytes are not an object of this type.
    std::memcpy(&result.value, data.value.data(), sizeof(T));
    return result;
}

template <typename T>
PropertyValue<std::vector<T>> PropertyReader::list(AudioObjectPropertySelector selector,
                                                   AudioObjectPropertyScope scope) const {
    PropertyValue<std::vector<T>> result;
    const auto data = bytes(selector, scope);
    result.status = data.status;
    if (!data.ok()) return result;
    // With 4-byte object IDs, 12 bytes make three elements, while 10 leave a remainder of 2 and
    // are refused. Zero bytes pass and give an empty list with a good status.
    if (data.value.size() % sizeof(T) != 0) {
        result.status = kAudioHardwareBadPropertySizeError;
        return result;
    }
    result.value.resize(data.value.size() / sizeof(T));
    // An empty vector's data pointer may be null, which memcpy does not allow even for a length of
    // zero.
    if (!data.value.empty()) std::memcpy(result.value.data(), data.value.data(), data.value.size());
    return result;
}

PropertyValue<UInt32> PropertyReader::uint32(AudioObjectPropertySelector selector,
                                             AudioObjectPropertyScope scope) const {
    return scalar<UInt32>(selector, scope);
}

PropertyValue<Float64> PropertyReader::float64(AudioObjectPropertySelector selector,
                                               AudioObjectPropertyScope scope) const {
    return scalar<Float64>(selector, scope);
}

PropertyValue<std::string> PropertyReader::string(AudioObjectPropertySelector selector,
                                                  AudioObjectPropertyScope scope) const {
    PropertyValue<std::string> result;
    const auto reference = scalar<CFStringRef>(selector, scope);
    result.status = reference.status;
    if (!reference.ok()) return result;
    // The text has to be taken before the release below, which may free the string.
    const auto text = textOf(reference.value);
    // CFRelease must not be given null, and a plug-in can answer success with a null reference.
    // This runs before the check on the text, so a reference that is not a string is released too.
    if (reference.value != nullptr) CFRelease(reference.value);
    // A null or non-string answer is not a string property's data.
    if (!text) {
        result.status = kAudioHardwareUnspecifiedError;
        return result;
    }
    result.value = *text;
    return result;
}

PropertyValue<std::vector<AudioObjectID>> PropertyReader::objectList(AudioObjectPropertySelector selector,
                                                                     AudioObjectPropertyScope scope) const {
    return list<AudioObjectID>(selector, scope);
}

// Takes no scope, unlike most of the readers: the format is always asked for in the global scope.
PropertyValue<AudioStreamBasicDescription> PropertyReader::format(AudioObjectPropertySelector selector) const {
    return scalar<AudioStreamBasicDescription>(selector, kAudioObjectPropertyScopeGlobal);
}

PropertyValue<std::vector<AudioStreamRangedDescription>> PropertyReader::rangedFormats(
    AudioObjectPropertySelector selector) const {
    return list<AudioStreamRangedDescription>(selector, kAudioObjectPropertyScopeGlobal);
}

PropertyValue<std::vector<AudioValueRange>> PropertyReader::valueRanges(AudioObjectPropertySelector selector,
                                                                        AudioObjectPropertyScope scope) const {
    return list<AudioValueRange>(selector, scope);
}

}  // namespace halhost
