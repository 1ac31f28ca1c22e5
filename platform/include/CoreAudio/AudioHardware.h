// The client side of the audio hardware layer: what an application calls to
// reach the audio server's devices (properties of the system and its devices,
// IOProcs, start and stop). Only the part this project calls.
//
// Off the Mac these functions are provided by the HAL host's stand-in audio
// system (host/system/standin/), which loads the plug-ins of a HAL directory
// and runs their devices itself; nothing here says how it is told which
// directory (that is the stand-in's own control header).
#pragma once

#include <CoreAudio/AudioHardwareBase.h>

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                                      void* inClientData);
// The same type: an ID names one registration of a function and its data.
typedef AudioDeviceIOProc AudioDeviceIOProcID;

enum : AudioObjectID { kAudioObjectSystemObject = 1 };

enum : AudioClassID { kAudioSystemObjectClassID = __QVFourCC("asys") };

enum : AudioObjectPropertySelector {
    kAudioHardwarePropertyDevices = __QVFourCC("dev#"),
    kAudioHardwarePropertyTranslateUIDToDevice = __QVFourCC("uidd"),
    // The way the header documents to find a hidden device: the data is an
    // AudioValueTranslation from a CFStringRef UID to an AudioObjectID
    // (kAudioObjectUnknown when no device has it); no qualifier.
    kAudioHardwarePropertyDeviceForUID = __QVFourCC("duid"),
    kAudioDevicePropertyBufferFrameSizeRange = __QVFourCC("fsz#")
};

#ifdef __cplusplus
extern "C" {
#endif

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress);
OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable);
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize);
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                    void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                    const void* inData);

OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID);
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);

#ifdef __cplusplus
}

static_assert(kAudioObjectSystemObject == 1);
static_assert(kAudioHardwarePropertyDevices == 0x64657623);
static_assert(kAudioHardwarePropertyTranslateUIDToDevice == 0x75696464);
static_assert(kAudioHardwarePropertyDeviceForUID == 0x64756964);
static_assert(kAudioDevicePropertyBufferFrameSizeRange == 0x66737A23);
static_assert(kAudioHardwareBadDeviceError == 0x21646576);
static_assert(kAudioHardwareNotRunningError == 0x73746F70);
#endif
