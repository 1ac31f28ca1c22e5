#include "system/SystemProperties.h"

#include <CoreFoundation/CoreFoundation.h>

#include "text/CFText.h"
#include "text/FourCharCode.h"

namespace halhost::systemapi {
namespace {

[[noreturn]] void fail(const char* call, AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status) {
    throw PropertyError(std::string(call) + " of " + fourCharCode(selector) + " on object " + std::to_string(object) +
                            " answered " + statusText(status),
                        status);
}

void get(AudioObjectID object, const AudioObjectPropertyAddress& where, const void* qualifier, UInt32 qualifierSize,
         UInt32 size, void* data) {
    UInt32 answered = size;
    const OSStatus status = AudioObjectGetPropertyData(object, &where, qualifierSize, qualifier, &answered, data);
    if (status != kAudioHardwareNoError) fail("reading", object, where.mSelector, status);
    if (answered != size) fail("reading", object, where.mSelector, kAudioHardwareBadPropertySizeError);
}

template <typename T>
T read(AudioObjectID object, AudioObjectPropertySelector selector,
       AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal, const void* qualifier = nullptr,
       UInt32 qualifierSize = 0) {
    T value{};
    get(object, address(selector, scope), qualifier, qualifierSize, sizeof value, &value);
    return value;
}

}  // namespace

UInt32 readUInt32(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    return read<UInt32>(object, selector, scope);
}

Float64 readFloat64(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    return read<Float64>(object, selector, scope);
}

AudioValueRange readRange(AudioObjectID object, AudioObjectPropertySelector selector) {
    return read<AudioValueRange>(object, selector);
}

AudioStreamBasicDescription readFormat(AudioObjectID object, AudioObjectPropertySelector selector) {
    return read<AudioStreamBasicDescription>(object, selector);
}

std::string readString(AudioObjectID object, AudioObjectPropertySelector selector) {
    const auto string = read<CFStringRef>(object, selector);
    std::string text = toUtf8(string);
    if (string != nullptr) CFRelease(string);
    return text;
}

std::vector<AudioObjectID> readObjects(AudioObjectID object, AudioObjectPropertySelector selector,
                                       AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress where = address(selector, scope);
    UInt32 size = 0;
    const OSStatus status = AudioObjectGetPropertyDataSize(object, &where, 0, nullptr, &size);
    if (status != kAudioHardwareNoError) fail("the size", object, selector, status);
    std::vector<AudioObjectID> objects(size / sizeof(AudioObjectID));
    if (objects.empty()) return objects;
    UInt32 answered = static_cast<UInt32>(objects.size() * sizeof(AudioObjectID));
    const OSStatus read = AudioObjectGetPropertyData(object, &where, 0, nullptr, &answered, objects.data());
    if (read != kAudioHardwareNoError) fail("reading", object, selector, read);
    // The list may have shrunk between the two calls.
    objects.resize(answered / sizeof(AudioObjectID));
    return objects;
}

AudioObjectID translateUID(const std::string& uid) {
    const CFStringRef string = createString(uid);
    if (string == nullptr) throw std::runtime_error("the UID is not UTF-8 text");
    AudioObjectID device = kAudioObjectUnknown;
    try {
        device = read<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyTranslateUIDToDevice,
                                     kAudioObjectPropertyScopeGlobal, &string, sizeof string);
    } catch (...) {
        CFRelease(string);
        throw;
    }
    CFRelease(string);
    return device;
}

AudioObjectID deviceForUIDTranslation(const std::string& uid) {
    CFStringRef string = createString(uid);
    if (string == nullptr) throw std::runtime_error("the UID is not UTF-8 text");
    AudioObjectID device = kAudioObjectUnknown;
    AudioValueTranslation translation{&string, sizeof string, &device, sizeof device};
    try {
        get(kAudioObjectSystemObject, address(kAudioHardwarePropertyDeviceForUID), nullptr, 0, sizeof translation,
            &translation);
    } catch (...) {
        CFRelease(string);
        throw;
    }
    CFRelease(string);
    return device;
}

bool hasProperty(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress where = address(selector, scope);
    return AudioObjectHasProperty(object, &where) != 0;
}

void writeUInt32(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 value) {
    const AudioObjectPropertyAddress where = address(selector);
    const OSStatus status = AudioObjectSetPropertyData(object, &where, 0, nullptr, sizeof value, &value);
    if (status != kAudioHardwareNoError) fail("setting", object, selector, status);
}

}  // namespace halhost::systemapi
