#include "loader/HostInterface.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "text/CFText.h"

namespace halhost {
namespace {

struct Counters {
    std::atomic<uint64_t> propertiesChanged{0};
    std::atomic<uint64_t> copyFromStorage{0};
    std::atomic<uint64_t> writeToStorage{0};
    std::atomic<uint64_t> deleteFromStorage{0};
    std::atomic<uint64_t> requestDeviceConfigurationChange{0};
};
Counters counters;

// Relaxed: each count is a statistic on its own and orders no other data.
void count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// The plug-ins' storage for the life of the process: a host of our own has
// no place that outlives it, and a plug-in must cope with finding nothing.
// Values are retained while stored; keys are compared by their text.
std::mutex storageMutex;
std::map<std::string, CFPropertyListRef>& storage() {
    static auto* values = new std::map<std::string, CFPropertyListRef>();  // outlives every plug-in call
    return *values;
}

bool isString(CFTypeRef value) { return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID(); }

OSStatus propertiesChanged(AudioServerPlugInHostRef, AudioObjectID, UInt32 numberAddresses,
                           const AudioObjectPropertyAddress* addresses) {
    count(counters.propertiesChanged);
    if (numberAddresses > 0 && addresses == nullptr) return kAudioHardwareIllegalOperationError;
    // Nothing is cached here: every read asks the plug-in afresh.
    return kAudioHardwareNoError;
}

OSStatus copyFromStorage(AudioServerPlugInHostRef, CFStringRef key, CFPropertyListRef* outData) {
    count(counters.copyFromStorage);
    if (outData == nullptr) return kAudioHardwareIllegalOperationError;
    *outData = nullptr;
    if (!isString(key)) return kAudioHardwareIllegalOperationError;
    const std::lock_guard lock(storageMutex);
    const auto found = storage().find(toUtf8(key));
    // Nothing stored is not an error: the key is simply unset.
    if (found != storage().end()) *outData = CFRetain(found->second);
    return kAudioHardwareNoError;
}

OSStatus writeToStorage(AudioServerPlugInHostRef, CFStringRef key, CFPropertyListRef data) {
    count(counters.writeToStorage);
    if (!isString(key) || data == nullptr) return kAudioHardwareIllegalOperationError;
    CFRetain(data);
    CFPropertyListRef replaced = nullptr;
    {
        const std::lock_guard lock(storageMutex);
        auto& slot = storage()[toUtf8(key)];
        replaced = slot;
        slot = data;
    }
    if (replaced != nullptr) CFRelease(replaced);
    return kAudioHardwareNoError;
}

OSStatus deleteFromStorage(AudioServerPlugInHostRef, CFStringRef key) {
    count(counters.deleteFromStorage);
    if (!isString(key)) return kAudioHardwareIllegalOperationError;
    CFPropertyListRef removed = nullptr;
    {
        const std::lock_guard lock(storageMutex);
        const auto found = storage().find(toUtf8(key));
        if (found != storage().end()) {
            removed = found->second;
            storage().erase(found);
        }
    }
    if (removed != nullptr) CFRelease(removed);
    return kAudioHardwareNoError;
}

OSStatus requestDeviceConfigurationChange(AudioServerPlugInHostRef, AudioObjectID, UInt64, void*) {
    count(counters.requestDeviceConfigurationChange);
    // This host never calls PerformDeviceConfigurationChange, so it says so
    // rather than accept a request it will not carry out.
    return kAudioHardwareUnsupportedOperationError;
}

const AudioServerPlugInHostInterface kHostInterface{
    propertiesChanged, copyFromStorage, writeToStorage, deleteFromStorage, requestDeviceConfigurationChange,
};

}  // namespace

AudioServerPlugInHostRef hostInterface() { return &kHostInterface; }

HostRequestCounts hostRequestCounts() {
    // Relaxed, as counted: the figures are read as a snapshot for display.
    return {counters.propertiesChanged.load(std::memory_order_relaxed),
            counters.copyFromStorage.load(std::memory_order_relaxed),
            counters.writeToStorage.load(std::memory_order_relaxed),
            counters.deleteFromStorage.load(std::memory_order_relaxed),
            counters.requestDeviceConfigurationChange.load(std::memory_order_relaxed)};
}

}  // namespace halhost
