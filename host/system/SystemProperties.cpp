/*
 * Typed access to the properties of CoreAudio objects, where a failing status becomes a
 * PropertyError carrying the call, the selector, the object and the status. Values of fixed size
 * go through read and get, which insist on the exact size; lists take one call for the size and
 * another for the data. The UID lookups lend the system a string that a HeldString keeps alive for
 * the call. Nothing is cached, so each read asks the system again.
 */
#include "system/SystemProperties.h"

#include <CoreFoundation/CoreFoundation.h>

#include "text/CFText.h"
#include "text/FourCharCode.h"

namespace halhost::systemapi {
namespace {

// The call is worded to fit before "of": "setting" on object 42 reads "setting of", the selector,
// "on object 42 answered" and the status. The status also travels as a value, so a catcher need
// not parse the text.
[[noreturn]] void fail(const char* call, AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status) {
    throw PropertyError(std::string(call) + " of " + fourCharCode(selector) + " on object " + std::to_string(object) +
                            " answered " + statusText(status),
                        status);
}

// The data goes in as well as out: deviceForUIDTranslation passes a filled structure through it. A
// shorter answer would leave part of the data as the caller set it, so a differing size is an
// error even when the status is good.
void get(AudioObjectID object, const AudioObjectPropertyAddress& where, const void* qualifier, UInt32 qualifierSize,
         UInt32 size, void* data) {
    UInt32 answered = size;
    const OSStatus status = AudioObjectGetPropertyData(object, &where, qualifierSize, qualifier, &answered, data);
    if (status != kAudioHardwareNoError) fail("reading", object, where.mSelector, status);
    if (answered != size) fail("reading", object, where.mSelector, kAudioHardwareBadPropertySizeError);
}

// T must be plain data of fixed size, since the system writes its bytes straight over the value.
template <typename T>
T read(AudioObjectID object, AudioObjectPropertySelector selector,
       AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal, const void* qualifier = nullptr,
       UInt32 qualifierSize = 0) {
    T value{};
    get(object, address(selector, scope), qualifier, qualifierSize, sizeof value, &value);
    return value;
}

// Released however the call that uses it ends, a thrown error included.
class HeldString {
public:
    // Takes over a reference the caller already owns, without retaining it; null is allowed.
    explicit HeldString(CFStringRef string) : string_(string) {}
    ~HeldString() {
        // CFRelease must not be given null.
        if (string_ != nullptr) CFRelease(string_);
    }
    // A copy would release the same reference twice.
    HeldString(const HeldString&) = delete;
    HeldString& operator=(const HeldString&) = delete;
    // A reference, since the calls take the string's address.
    CFStringRef& get() { return string_; }

private:
    CFStringRef string_;
};

// The UID as a new string to hand the system (the caller releases it).
CFStringRef createUIDString(const std::string& uid) {
    const CFStringRef string = createString(uid);
    if (string == nullptr) throw std::runtime_error("the UID is not UTF-8 text");
    return string;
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
    // The caller owns the string the system hands back, so it is held before the conversion, which
    // may throw.
    HeldString string(read<CFStringRef>(object, selector));
    return toUtf8(string.get());
}

std::vector<AudioObjectID> readObjects(AudioObjectID object, AudioObjectPropertySelector selector,
                                       AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress where = address(selector, scope);
    UInt32 size = 0;
    const OSStatus status = AudioObjectGetPropertyDataSize(object, &where, 0, nullptr, &size);
    if (status != kAudioHardwareNoError) fail("the size", object, selector, status);
    std::vector<AudioObjectID> objects(size / sizeof(AudioObjectID));
    // An empty list is a valid answer, not an error, and needs no second call.
    if (objects.empty()) return objects;
    // Goes in as the room offered and comes back as the bytes written. With three IDs it starts at
    // 12; if 8 come back, the resize below keeps two.
    UInt32 answered = static_cast<UInt32>(objects.size() * sizeof(AudioObjectID));
    const OSStatus read = AudioObjectGetPropertyData(object, &where, 0, nullptr, &answered, objects.data());
    if (read != kAudioHardwareNoError) fail("reading", object, selector, read);
    // The list may have shrunk between the two calls.
    objects.resize(answered / sizeof(AudioObjectID));
    return objects;
}

AudioObjectID translateUID(const std::string& uid) {
    HeldString string(createUIDString(uid));
    // The UID travels as the qualifier: the address of the string reference and the size of that
    // reference, not of the text.
    return read<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyTranslateUIDToDevice,
                               kAudioObjectPropertyScopeGlobal, &string.get(), sizeof string.get());
}

AudioObjectID deviceForUIDTranslation(const std::string& uid) {
    HeldString string(createUIDString(uid));
    AudioObjectID device = kAudioObjectUnknown;
    // Here the UID travels in the data instead. The structure points at the string to look up and
    // at the variable for the result, so the size checked is the structure's, and device stays
    // kAudioObjectUnknown unless the system writes to it.
    AudioValueTranslation translation{&string.get(), sizeof string.get(), &device, sizeof device};
    get(kAudioObjectSystemObject, address(kAudioHardwarePropertyDeviceForUID), nullptr, 0, sizeof translation,
        &translation);
    return device;
}

bool hasProperty(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress where = address(selector, scope);
    // Throws nothing, so a caller can ask here before a read that would fail for want of the
    // property.
    return AudioObjectHasProperty(object, &where) != 0;
}

void writeUInt32(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 value) {
    const AudioObjectPropertyAddress where = address(selector);
    // Success means the system accepted the request; the new value may take effect later, so a
    // caller that depends on it has to read it back.
    const OSStatus status = AudioObjectSetPropertyData(object, &where, 0, nullptr, sizeof value, &value);
    if (status != kAudioHardwareNoError) fail("setting", object, selector, status);
}

}  // namespace halhost::systemapi
