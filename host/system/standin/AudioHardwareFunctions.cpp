// The client API's entry points, off the Mac: each checks its pointers and
// hands the call to the process's stand-in audio system.
#include <CoreAudio/AudioHardware.h>

#include <cstring>
#include <string>

#include "system/standin/AudioSystem.h"
#include "system/standin/AudioSystemControl.h"

using halhost::standin::AudioSystem;
using halhost::standin::DeviceRun;

extern "C" {

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress) {
    if (inAddress == nullptr) return false;
    return AudioSystem::instance().hasProperty(inObjectID, *inAddress);
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable) {
    if (inAddress == nullptr || outIsSettable == nullptr) return kAudioHardwareIllegalOperationError;
    return AudioSystem::instance().isPropertySettable(inObjectID, *inAddress, *outIsSettable);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize) {
    if (inAddress == nullptr || outDataSize == nullptr) return kAudioHardwareIllegalOperationError;
    return AudioSystem::instance().getPropertyDataSize(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                                       *outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                    void* outData) {
    // outData goes on unchecked, because whether it may be null depends on the property: a device
    // list with nothing to copy is answered without a buffer.
    if (inAddress == nullptr || ioDataSize == nullptr) return kAudioHardwareIllegalOperationError;
    return AudioSystem::instance().getPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                                   *ioDataSize, outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                    const void* inData) {
    if (inAddress == nullptr) return kAudioHardwareIllegalOperationError;
    return AudioSystem::instance().setPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                                   inDataSize, inData);
}

OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID) {
    // Looking up the run may be what loads the plug-ins. It is null for an unknown ID, for the
    // system object and for objects that are not devices, such as streams, so a bad device is
    // reported before createIOProc looks at the other pointers.
    DeviceRun* run = AudioSystem::instance().deviceRun(inDevice);
    if (run == nullptr) return kAudioHardwareBadDeviceError;
    return run->createIOProc(inProc, inClientData, outIOProcID);
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID) {
    DeviceRun* run = AudioSystem::instance().deviceRun(inDevice);
    if (run == nullptr) return kAudioHardwareBadDeviceError;
    // Works on a registration that is still started: the entry goes, and the engine stops with it
    // if no other entry is running.
    return run->destroyIOProc(inIOProcID);
}

OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
    DeviceRun* run = AudioSystem::instance().deviceRun(inDevice);
    if (run == nullptr) return kAudioHardwareBadDeviceError;
    // An ID with no registration on this device gets kAudioHardwareIllegalOperationError, an
    // engine that fails to start kAudioHardwareUnspecifiedError.
    return run->start(inProcID);
}

OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
    DeviceRun* run = AudioSystem::instance().deviceRun(inDevice);
    if (run == nullptr) return kAudioHardwareBadDeviceError;
    // After a success the IOProc is not running and is not called until it is started again,
    // because stop waits for a cycle in progress.
    return run->stop(inProcID);
}

OSStatus QVAudioSystemLoadPlugIns(const char* halDirectory, char* outReason, size_t reasonSize) {
    std::string reason;
    // A null directory is refused here because a path cannot be built from it; reason then stays
    // empty, and outReason receives an empty string.
    const OSStatus status = halDirectory == nullptr
                                ? kAudioHardwareIllegalOperationError
                                : AudioSystem::instance().load(halDirectory, reason);
    if (outReason != nullptr && reasonSize > 0) {
        // Leaves one byte for the terminator: with reasonSize 8 and a reason of 20 characters, 7
        // are copied and outReason[7] ends the string. A size of 0 is skipped above, since
        // reasonSize - 1 would wrap around to the largest size_t.
        const size_t length = std::min(reason.size(), reasonSize - 1);
        std::memcpy(outReason, reason.data(), length);
        outReason[length] = '\0';
    }
    return status;
}

void QVAudioSystemTranslateUIDFindsHidden(Boolean findsHidden) {
    // Boolean is an integer type, so any nonzero value counts as true.
    AudioSystem::instance().setTranslateFindsHidden(findsHidden != 0);
}

}  // extern "C"
