#include <CoreAudio/CoreAudio.h>
#include <CoreFoundation/CoreFoundation.h>

#include <mutex>

#include "system/PublishedDevices.h"

namespace SystemServices {
namespace {

AudioObjectPropertyAddress systemProperty(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// Without a run loop of the caller's for the HAL's notifications (qv-install
// runs none) the HAL uses a thread of its own, so that the devices it knows
// follow the audio server's when it restarts.
void letTheHalNotifyOnItsOwnThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        CFRunLoopRef noRunLoop = nullptr;
        const auto address = systemProperty(kAudioHardwarePropertyRunLoop);
        AudioObjectSetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, sizeof noRunLoop, &noRunLoop);
    });
}

// The device with the UID, visible ones through TranslateUIDToDevice, hidden
// ones (the Feed) through DeviceForUID, which finds them too.
bool isPublished(const std::string& uid) {
    CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(uid.data()),
                                               static_cast<CFIndex>(uid.size()), kCFStringEncodingUTF8, false);
    if (text == nullptr) return false;
    AudioObjectID device = kAudioObjectUnknown;
    auto address = systemProperty(kAudioHardwarePropertyTranslateUIDToDevice);
    UInt32 size = sizeof device;
    OSStatus status =
        AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, sizeof text, &text, &size, &device);
    if (status != kAudioHardwareNoError || device == kAudioObjectUnknown) {
        device = kAudioObjectUnknown;
        AudioValueTranslation translation{&text, sizeof text, &device, sizeof device};
        address = systemProperty(kAudioHardwarePropertyDeviceForUID);
        size = sizeof translation;
        status = AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &translation);
    }
    CFRelease(text);
    return status == kAudioHardwareNoError && device != kAudioObjectUnknown;
}

}  // namespace

std::set<std::string> publishedDeviceUIDs(const std::vector<std::string>& uids, const PublicationProbe&) {
    letTheHalNotifyOnItsOwnThread();
    std::set<std::string> published;
    for (const auto& uid : uids) {
        if (isPublished(uid)) published.insert(uid);
    }
    return published;
}

}  // namespace SystemServices
