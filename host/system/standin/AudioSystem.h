// The stand-in audio system: one per process, as the audio server is one per
// machine. It loads the plug-ins of a HAL directory through the host's
// loader, gives their objects system-wide IDs (the system object is 1; every
// plug-in's objects get IDs of their own, so two plug-ins' equal IDs stay
// apart), answers the system object's properties, keeps each device's buffer
// size, forwards every other property call to the plug-in the object belongs
// to, and runs started devices with the host's real-time engine.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "loader/PlugInLoader.h"
#include "system/standin/DeviceRun.h"

namespace halhost::standin {

class AudioSystem {
public:
    static AudioSystem& instance();

    // Loads once; see QVAudioSystemLoadPlugIns.
    OSStatus load(const std::filesystem::path& halDirectory, std::string& reason);

    Boolean hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address);
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, Boolean& settable);
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32 qualifierSize, const void* qualifier, UInt32& size);
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                             const void* qualifier, UInt32& size, void* data);
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                             const void* qualifier, UInt32 size, const void* data);

    // The device's IO, or null when the ID names no device.
    DeviceRun* deviceRun(AudioObjectID device);

    // See QVAudioSystemTranslateUIDFindsHidden.
    void setTranslateFindsHidden(bool findsHidden);

private:
    // An object as its plug-in numbers it.
    struct PlugInObject {
        size_t plugIn = 0;
        AudioObjectID local = kAudioObjectUnknown;
    };

    AudioSystem() = default;
    void loadIfNotLoaded();
    // Null when the ID names no plug-in object.
    bool resolve(AudioObjectID object, PlugInObject& found);
    AudioObjectID systemIDOf(size_t plugIn, AudioObjectID local);
    AudioServerPlugInDriverRef driverOf(size_t plugIn);
    std::vector<AudioObjectID> plugInDevices(size_t plugIn);
    bool isDevice(const PlugInObject& object);
    // The system's devices: with hidden ones for UID lookups, without for
    // kAudioHardwarePropertyDevices.
    std::vector<AudioObjectID> devices(bool withHidden);
    std::vector<std::pair<AudioObjectID, PlugInObject>> allDevices();
    // kAudioObjectUnknown when no device has the UID; hidden ones included.
    AudioObjectID deviceWithUID(CFStringRef uid);
    bool isHiddenDevice(AudioObjectID device);
    // A device that cannot answer whether it is hidden counts as shown.
    bool isHidden(const PlugInObject& object);
    bool handledBySystem(const PlugInObject& object, AudioObjectPropertySelector selector);
    OSStatus systemProperty(const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                            UInt32* size, void* data);

    // Guards everything below. Never held across a call into a plug-in or
    // into a device's run, so an IOProc may call the client API.
    std::mutex mutex_;
    bool loaded_ = false;
    std::vector<LoadedPlugIn> plugIns_;
    std::map<AudioObjectID, PlugInObject> objects_;
    std::map<std::pair<size_t, AudioObjectID>, AudioObjectID> systemIDs_;
    AudioObjectID nextID_ = kAudioObjectSystemObject + 1;
    std::map<AudioObjectID, std::unique_ptr<DeviceRun>> runs_;
    // Apart from the mutex: a client may change it while another asks.
    std::atomic<bool> translateFindsHidden_{true};
};

}  // namespace halhost::standin
