/*
 * Answers property calls along one of three routes: the system object's properties are computed
 * here, a device's buffer size and its range come from DeviceRun, and the rest goes to the driver
 * of the plug-in that owns the object. Clients hold system-wide IDs, which resolve turns into a
 * plug-in index and local ID; systemIDOf makes new ones as object answers are read, so an ID is
 * known only after it has been handed out. Plug-ins load on first use. Lookups take mutex_ briefly
 * and copy their result out, so the driver calls that follow run without it.
 */
#include "system/standin/AudioSystem.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>

#include "inventory/PropertyReader.h"

namespace halhost::standin {
namespace {

// Answers that are object IDs of the plug-in's numbering, which the system
// turns into its own.
constexpr std::array<AudioObjectPropertySelector, 11> kObjectAnswers{
    kAudioObjectPropertyOwner,
    kAudioObjectPropertyOwnedObjects,
    kAudioObjectPropertyControlList,
    kAudioPlugInPropertyDeviceList,
    kAudioPlugInPropertyTranslateUIDToDevice,
    kAudioPlugInPropertyBoxList,
    kAudioPlugInPropertyTranslateUIDToBox,
    kAudioPlugInPropertyClockDeviceList,
    kAudioPlugInPropertyTranslateUIDToClockDevice,
    kAudioDevicePropertyRelatedDevices,
    kAudioDevicePropertyStreams,
};

// A selector missing from the list would pass the plug-in's own IDs through to the client, where
// they could name another plug-in's object.
bool answersObjects(AudioObjectPropertySelector selector) {
    return std::find(kObjectAnswers.begin(), kObjectAnswers.end(), selector) != kObjectAnswers.end();
}

// The system object's own properties.
constexpr std::array<AudioObjectPropertySelector, 5> kSystemProperties{
    kAudioHardwarePropertyDevices, kAudioHardwarePropertyTranslateUIDToDevice, kAudioHardwarePropertyDeviceForUID,
    kAudioObjectPropertyClass, kAudioObjectPropertyBaseClass};

bool isSystemProperty(AudioObjectPropertySelector selector) {
    return std::find(kSystemProperties.begin(), kSystemProperties.end(), selector) != kSystemProperties.end();
}

// The properties the system keeps for every device itself.
bool isBufferProperty(AudioObjectPropertySelector selector) {
    return selector == kAudioDevicePropertyBufferFrameSize || selector == kAudioDevicePropertyBufferFrameSizeRange;
}

// Copies one fixed-size value out. *size is the room on entry and the bytes written on return: a
// 4-byte value into room for 8 succeeds and leaves 4, while room for 2 is refused with nothing
// written.
OSStatus answerBytes(const void* value, UInt32 valueSize, UInt32* size, void* data) {
    if (size == nullptr || data == nullptr) return kAudioHardwareIllegalOperationError;
    if (*size < valueSize) return kAudioHardwareBadPropertySizeError;
    std::memcpy(data, value, valueSize);
    *size = valueSize;
    return kAudioHardwareNoError;
}

}  // namespace

AudioSystem& AudioSystem::instance() {
    // Never destroyed, as the audio server's plug-ins are never unloaded: a
    // device may still run while the process ends.
    static AudioSystem* const system = new AudioSystem();
    return *system;
}

OSStatus AudioSystem::load(const std::filesystem::path& halDirectory, std::string& reason) {
    // Holding the lock to the end keeps another thread from seeing loaded_ set while plugIns_ is
    // still empty.
    std::lock_guard<std::mutex> lock(mutex_);
    if (loaded_) {
        reason = "the audio system has loaded its plug-ins already";
        return kAudioHardwareIllegalOperationError;
    }
    // Set before the directory is read, so a failed attempt also uses up the one load: a later
    // call gets kAudioHardwareIllegalOperationError and the system stays without plug-ins.
    loaded_ = true;
    try {
        // Called only for its exception: the result is dropped, and a directory that cannot be
        // read ends here with a reason.
        findPlugInBundles(halDirectory);
    } catch (const std::exception& error) {
        reason = error.what();
        return kAudioHardwareNotRunningError;
    }
    plugIns_ = loadPlugIns(halDirectory, std::cerr);
    return kAudioHardwareNoError;
}

void AudioSystem::loadIfNotLoaded() {
    std::string reason;
    {
        // The lock ends with this block because load takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        if (loaded_) return;
    }
    // Two threads can both get here; the later one is told kAudioHardwareIllegalOperationError,
    // which is ignored because the load is done by then.
    if (load(kDefaultHalDirectory, reason) == kAudioHardwareNotRunningError) {
        std::cerr << "audio system: " << reason << std::endl;
    }
}

// Finds only IDs that systemIDOf has handed out, so a client has to read a device or object list
// before its objects resolve. On failure found is left as it was.
bool AudioSystem::resolve(AudioObjectID object, PlugInObject& found) {
    loadIfNotLoaded();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = objects_.find(object);
    if (entry == objects_.end()) return false;
    found = entry->second;
    return true;
}

// Gives the same plug-in object the same ID on each call. IDs start at 2, just after the system
// object: if plug-in 0's device 2 is seen first it becomes 2, and plug-in 1's device 2 then
// becomes 3. kAudioObjectUnknown stays as it is, so an answer of no object is not turned into a
// real ID.
AudioObjectID AudioSystem::systemIDOf(size_t plugIn, AudioObjectID local) {
    if (local == kAudioObjectUnknown) return kAudioObjectUnknown;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto key = std::make_pair(plugIn, local);
    const auto known = systemIDs_.find(key);
    if (known != systemIDs_.end()) return known->second;
    const AudioObjectID id = nextID_++;
    systemIDs_.emplace(key, id);
    objects_.emplace(id, PlugInObject{plugIn, local});
    return id;
}

// Copies the reference out under the lock so that the caller can use the driver without it.
// Callers must not hold mutex_ themselves. An index out of range throws from at().
AudioServerPlugInDriverRef AudioSystem::driverOf(size_t plugIn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugIns_.at(plugIn).driver;
}

std::vector<AudioObjectID> AudioSystem::plugInDevices(size_t plugIn) {
    const auto list = PropertyReader(driverOf(plugIn), kAudioObjectPlugInObject).objectList(kAudioPlugInPropertyDeviceList);
    // A plug-in that fails to answer counts as having no devices, so the others are still listed.
    return list.ok() ? list.value : std::vector<AudioObjectID>{};
}

// Asks the plug-in anew each time, so a device that has left its list stops counting as one even
// though its ID still resolves.
bool AudioSystem::isDevice(const PlugInObject& object) {
    const auto devices = plugInDevices(object.plugIn);
    return std::find(devices.begin(), devices.end(), object.local) != devices.end();
}

std::vector<std::pair<AudioObjectID, AudioSystem::PlugInObject>> AudioSystem::allDevices() {
    loadIfNotLoaded();
    size_t count = 0;
    {
        // Only the count is read under the lock; the loop below calls into plug-ins and
        // systemIDOf, which takes the mutex again.
        std::lock_guard<std::mutex> lock(mutex_);
        count = plugIns_.size();
    }
    std::vector<std::pair<AudioObjectID, PlugInObject>> all;
    for (size_t plugIn = 0; plugIn < count; ++plugIn) {
        for (const AudioObjectID local : plugInDevices(plugIn)) {
            all.emplace_back(systemIDOf(plugIn, local), PlugInObject{plugIn, local});
        }
    }
    return all;
}

std::vector<AudioObjectID> AudioSystem::devices(bool withHidden) {
    std::vector<AudioObjectID> ids;
    for (const auto& [id, object] : allDevices()) {
        if (!withHidden && isHidden(object)) continue;
        ids.push_back(id);
    }
    return ids;
}

AudioObjectID AudioSystem::deviceWithUID(CFStringRef uid) {
    // A null or non-string reference matches nothing rather than failing, so the client reads
    // kAudioObjectUnknown with a success status.
    if (uid == nullptr || CFGetTypeID(uid) != CFStringGetTypeID()) return kAudioObjectUnknown;
    for (const auto& [id, object] : allDevices()) {
        const auto deviceUID = PropertyReader(driverOf(object.plugIn), object.local).bytes(kAudioDevicePropertyDeviceUID);
        if (!deviceUID.ok() || deviceUID.value.size() != sizeof(CFStringRef)) continue;
        CFStringRef answered = nullptr;
        std::memcpy(&answered, deviceUID.value.data(), sizeof answered);
        const bool same = answered != nullptr && CFEqual(answered, uid);
        // The plug-in's answer carries a reference the reader must release, and this comes before
        // the return so that a match does not leak it.
        if (answered != nullptr) CFRelease(answered);
        if (same) return id;
    }
    return kAudioObjectUnknown;
}

bool AudioSystem::isHiddenDevice(AudioObjectID device) {
    PlugInObject found;
    return device != kAudioObjectUnknown && resolve(device, found) && isHidden(found);
}

bool AudioSystem::isHidden(const PlugInObject& object) {
    const auto hidden = PropertyReader(driverOf(object.plugIn), object.local).uint32(kAudioDevicePropertyIsHidden);
    return hidden.ok() && hidden.value != 0;
}

void AudioSystem::setTranslateFindsHidden(bool findsHidden) { translateFindsHidden_.store(findsHidden); }

bool AudioSystem::handledBySystem(const PlugInObject& object, AudioObjectPropertySelector selector) {
    // The cheap selector test comes first, so the plug-in is asked for its device list only for
    // the two buffer selectors. On an object that is not a device, those go to the plug-in.
    return isBufferProperty(selector) && isDevice(object);
}

OSStatus AudioSystem::systemProperty(const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                     const void* qualifier, UInt32* size, void* data) {
    switch (address.mSelector) {
        case kAudioHardwarePropertyDevices: {
            const auto ids = devices(false);
            if (size == nullptr) return kAudioHardwareIllegalOperationError;
            // As many as fit, as the system answers any list.
            const size_t fit = std::min<size_t>(ids.size(), *size / sizeof(AudioObjectID));
            // With 3 devices and room for 10 bytes, 10 / 4 gives 2 IDs and *size becomes 8. No
            // room or no devices is a success with 0 bytes, and data may then be null.
            if (fit > 0 && data == nullptr) return kAudioHardwareIllegalOperationError;
            if (fit > 0) std::memcpy(data, ids.data(), fit * sizeof(AudioObjectID));
            *size = static_cast<UInt32>(fit * sizeof(AudioObjectID));
            return kAudioHardwareNoError;
        }
        case kAudioHardwarePropertyTranslateUIDToDevice: {
            if (qualifierSize != sizeof(CFStringRef) || qualifier == nullptr) return kAudioHardwareBadPropertySizeError;
            CFStringRef uid = nullptr;
            std::memcpy(&uid, qualifier, sizeof uid);
            // Hidden devices too (a UID is how they are found), unless told to
            // leave them to kAudioHardwarePropertyDeviceForUID.
            AudioObjectID found = deviceWithUID(uid);
            if (!translateFindsHidden_.load() && isHiddenDevice(found)) found = kAudioObjectUnknown;
            // No match is still a success: the client tells it by kAudioObjectUnknown in the
            // answer.
            return answerBytes(&found, sizeof found, size, data);
        }
        case kAudioHardwarePropertyDeviceForUID: {
            // The translation's own sizes must fit what it carries: a UID in,
            // a device out.
            if (size == nullptr || data == nullptr) return kAudioHardwareIllegalOperationError;
            if (*size != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
            AudioValueTranslation translation{};
            std::memcpy(&translation, data, sizeof translation);
            if (translation.mInputData == nullptr || translation.mInputDataSize != sizeof(CFStringRef) ||
                translation.mOutputData == nullptr || translation.mOutputDataSize < sizeof(AudioObjectID)) {
                return kAudioHardwareBadPropertySizeError;
            }
            CFStringRef uid = nullptr;
            std::memcpy(&uid, translation.mInputData, sizeof uid);
            // Does not consult translateFindsHidden_, so hidden devices are found whatever that is
            // set to.
            const AudioObjectID found = deviceWithUID(uid);
            std::memcpy(translation.mOutputData, &found, sizeof found);
            translation.mOutputDataSize = sizeof found;
            // The local copy goes back so that the caller sees mOutputDataSize set to the bytes
            // written.
            std::memcpy(data, &translation, sizeof translation);
            return kAudioHardwareNoError;
        }
        case kAudioObjectPropertyClass: {
            const AudioClassID value = kAudioSystemObjectClassID;
            return answerBytes(&value, sizeof value, size, data);
        }
        case kAudioObjectPropertyBaseClass: {
            const AudioClassID value = kAudioObjectClassID;
            return answerBytes(&value, sizeof value, size, data);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

Boolean AudioSystem::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    if (object == kAudioObjectSystemObject) return isSystemProperty(address.mSelector);
    PlugInObject found;
    if (!resolve(object, found)) return false;
    if (handledBySystem(found, address.mSelector)) return true;
    const auto driver = driverOf(found.plugIn);
    return (*driver)->HasProperty(driver, found.local, getpid(), &address);
}

OSStatus AudioSystem::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         Boolean& settable) {
    if (object == kAudioObjectSystemObject) {
        if (!isSystemProperty(address.mSelector)) return kAudioHardwareUnknownPropertyError;
        settable = false;
        return kAudioHardwareNoError;
    }
    PlugInObject found;
    if (!resolve(object, found)) return kAudioHardwareBadObjectError;
    if (handledBySystem(found, address.mSelector)) {
        settable = address.mSelector == kAudioDevicePropertyBufferFrameSize;
        return kAudioHardwareNoError;
    }
    const auto driver = driverOf(found.plugIn);
    return (*driver)->IsPropertySettable(driver, found.local, getpid(), &address, &settable);
}

OSStatus AudioSystem::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          UInt32 qualifierSize, const void* qualifier, UInt32& size) {
    if (object == kAudioObjectSystemObject) {
        switch (address.mSelector) {
            case kAudioHardwarePropertyDevices:
                // The list is built here and again in getPropertyData, so a device can appear
                // between the two calls; the read then copies only as many IDs as the buffer
                // holds.
                size = static_cast<UInt32>(devices(false).size() * sizeof(AudioObjectID));
                return kAudioHardwareNoError;
            case kAudioHardwarePropertyDeviceForUID:
                size = sizeof(AudioValueTranslation);
                return kAudioHardwareNoError;
            case kAudioHardwarePropertyTranslateUIDToDevice:
            case kAudioObjectPropertyClass:
            case kAudioObjectPropertyBaseClass:
                size = sizeof(UInt32);
                return kAudioHardwareNoError;
            default:
                return kAudioHardwareUnknownPropertyError;
        }
    }
    PlugInObject found;
    if (!resolve(object, found)) return kAudioHardwareBadObjectError;
    if (handledBySystem(found, address.mSelector)) {
        size = address.mSelector == kAudioDevicePropertyBufferFrameSize ? sizeof(UInt32) : sizeof(AudioValueRange);
        return kAudioHardwareNoError;
    }
    const auto driver = driverOf(found.plugIn);
    return (*driver)->GetPropertyDataSize(driver, found.local, getpid(), &address, qualifierSize, qualifier, &size);
}

OSStatus AudioSystem::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                      UInt32 qualifierSize, const void* qualifier, UInt32& size, void* data) {
    if (object == kAudioObjectSystemObject) {
        loadIfNotLoaded();
        return systemProperty(address, qualifierSize, qualifier, &size, data);
    }
    PlugInObject found;
    if (!resolve(object, found)) return kAudioHardwareBadObjectError;
    if (handledBySystem(found, address.mSelector)) {
        DeviceRun& run = *deviceRun(object);
        if (address.mSelector == kAudioDevicePropertyBufferFrameSize) {
            const UInt32 frames = run.bufferFrames();
            return answerBytes(&frames, sizeof frames, &size, data);
        }
        const AudioValueRange range = DeviceRun::bufferFrameRange();
        return answerBytes(&range, sizeof range, &size, data);
    }
    const auto driver = driverOf(found.plugIn);
    // size is the room offered and answered what the plug-in wrote, so size changes only after a
    // success.
    UInt32 answered = 0;
    const OSStatus status = (*driver)->GetPropertyData(driver, found.local, getpid(), &address, qualifierSize,
                                                       qualifier, size, &answered, data);
    if (status != kAudioHardwareNoError) return status;
    size = answered;
    if (answersObjects(address.mSelector) && data != nullptr) {
        auto* ids = static_cast<AudioObjectID*>(data);
        // IDs are replaced in place, which works because both kinds have the same width. An owner
        // that is the plug-in object itself gets a system ID too, so 1 keeps meaning the system
        // object alone.
        for (size_t i = 0; i < answered / sizeof(AudioObjectID); ++i) ids[i] = systemIDOf(found.plugIn, ids[i]);
    }
    return kAudioHardwareNoError;
}

OSStatus AudioSystem::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                      UInt32 qualifierSize, const void* qualifier, UInt32 size, const void* data) {
    if (object == kAudioObjectSystemObject) {
        // Nothing on the system object can be set; the status tells a read-only property from one
        // it lacks.
        return isSystemProperty(address.mSelector) ? kAudioHardwareIllegalOperationError
                                                   : kAudioHardwareUnknownPropertyError;
    }
    PlugInObject found;
    if (!resolve(object, found)) return kAudioHardwareBadObjectError;
    if (handledBySystem(found, address.mSelector)) {
        if (address.mSelector != kAudioDevicePropertyBufferFrameSize) return kAudioHardwareIllegalOperationError;
        if (size != sizeof(UInt32) || data == nullptr) return kAudioHardwareBadPropertySizeError;
        UInt32 frames = 0;
        std::memcpy(&frames, data, sizeof frames);
        return deviceRun(object)->setBufferFrames(frames);
    }
    const auto driver = driverOf(found.plugIn);
    return (*driver)->SetPropertyData(driver, found.local, getpid(), &address, qualifierSize, qualifier, size, data);
}

DeviceRun* AudioSystem::deviceRun(AudioObjectID device) {
    PlugInObject found;
    if (device == kAudioObjectSystemObject || !resolve(device, found) || !isDevice(found)) return nullptr;
    // Fetched before the lock below, since driverOf takes the same mutex.
    const auto driver = driverOf(found.plugIn);
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes the run on first request and keeps it: entries are not erased from runs_, so a
    // returned pointer stays valid and a chosen buffer size outlives stops.
    auto& run = runs_[device];
    if (!run) run = std::make_unique<DeviceRun>(driver, found.local, device);
    return run.get();
}

}  // namespace halhost::standin
