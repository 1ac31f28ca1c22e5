// The interface between the audio server and its plug-ins: the driver's
// 22-operation table, the host's interface, the IO cycle record and the IO
// operations, with the layout and values of the Mac platform.
#pragma once

#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CFPlugInCOM.h>
#include <CoreFoundation/CoreFoundation.h>
#include <sys/types.h>

// 443ABAB8-E7B3-491A-B985-BEB9187030DB
#define kAudioServerPlugInTypeUUID                                                           \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, \
                                   0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB)
// EEA5773D-CC43-49F1-8E00-8F96E7D23B17
#define kAudioServerPlugInDriverInterfaceUUID                                                \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, \
                                   0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17)

// Lays down the binary contract through which the audio server and a loaded plug-in call each
// other, as two tables of function pointers. The server obtains the driver's table through
// QueryInterface and hands over its own in Initialize; from then on the driver reports changes and
// uses storage through that host table. Property calls describe the devices, StartIO and StopIO
// bracket a client's IO, and the IO operations in between carry the audio together with a cycle
// record. A table entry is found by its position alone, so the order of the members is part of the
// contract.
struct AudioServerPlugInClientInfo {
    // The number that comes back as inClientID in StartIO, StopIO and the IO operations, which
    // ties those calls to the record given to AddDeviceClient.
    UInt32 mClientID;
    pid_t mProcessID;
    // One byte at offset 8; seven bytes of padding follow, because the pointer after it must start
    // at 16.
    Boolean mIsNativeEndian;
    CFStringRef mBundleID;
};
typedef struct AudioServerPlugInClientInfo AudioServerPlugInClientInfo;

struct AudioServerPlugInIOCycleInfo {
    UInt64 mIOCycleCounter;
    // Ends at offset 12. The time stamps need 8-byte alignment, so four bytes of padding put
    // mCurrentTime at 16.
    UInt32 mNominalIOBufferFrameSize;
    AudioTimeStamp mCurrentTime;
    AudioTimeStamp mInputTime;
    AudioTimeStamp mOutputTime;
    // Two names for one Float64 at offset 208. As separate members they would push
    // mDeviceHostTicksPerFrame from 216 to 224 and break the layout.
    union {
        Float64 mMainHostTicksPerFrame;
        Float64 mMasterHostTicksPerFrame;
    };
    Float64 mDeviceHostTicksPerFrame;
};
typedef struct AudioServerPlugInIOCycleInfo AudioServerPlugInIOCycleInfo;

// Passed as inOperationID to WillDoIOOperation, BeginIOOperation, DoIOOperation and
// EndIOOperation.
enum : UInt32 {
    kAudioServerPlugInIOOperationThread = __QVFourCC("thrd"),
    kAudioServerPlugInIOOperationCycle = __QVFourCC("cycl"),
    kAudioServerPlugInIOOperationReadInput = __QVFourCC("read"),
    kAudioServerPlugInIOOperationConvertInput = __QVFourCC("cinp"),
    kAudioServerPlugInIOOperationProcessInput = __QVFourCC("pinp"),
    kAudioServerPlugInIOOperationProcessOutput = __QVFourCC("pout"),
    kAudioServerPlugInIOOperationMixOutput = __QVFourCC("mixo"),
    kAudioServerPlugInIOOperationProcessMix = __QVFourCC("pmix"),
    kAudioServerPlugInIOOperationConvertMix = __QVFourCC("cmix"),
    // Spelled "rite", not "writ"; both sides compare the value, so the spelling has to stay.
    kAudioServerPlugInIOOperationWriteMix = __QVFourCC("rite")
};

// Declared ahead of the struct because the struct's own members take a reference to it as first
// argument.
typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

struct AudioServerPlugInHostInterface {
    // Carries addresses but no values: inNumberAddresses entries start at inAddresses, and the new
    // values are read afterwards through the driver's property calls.
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef inHost, AudioObjectID inObjectID,
                                  UInt32 inNumberAddresses,
                                  const AudioObjectPropertyAddress* inAddresses);
    // By the Core Foundation naming rule for "Copy", the caller owns the object left in outData
    // and has to release it.
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey,
                                CFPropertyListRef* outData);
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey,
                               CFPropertyListRef inData);
    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey);
    // Only a request. The change itself belongs in PerformDeviceConfigurationChange, which the
    // host calls later with the same action and info, or it calls AbortDeviceConfigurationChange
    // instead. Whatever inChangeInfo points to must therefore outlive this call.
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef inHost,
                                                 AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction, void* inChangeInfo);
};

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
// A pointer to a pointer, as in COM: the driver object begins with the address of its table. A
// call reads (*driver)->StartIO(driver, ...), whereas the host reference is a single pointer.
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

struct AudioServerPlugInDriverInterface {
    // Takes the first slot, so QueryInterface sits at offset 8.
    void* _reserved;
    // A successful query adds a reference, which the caller gives back with Release.
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(void* inDriver, REFIID inUUID, LPVOID* outInterface);
    ULONG(STDMETHODCALLTYPE* AddRef)(void* inDriver);
    ULONG(STDMETHODCALLTYPE* Release)(void* inDriver);
    // The driver has to keep inHost: the host's functions all need it as their first argument.
    OSStatus (*Initialize)(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                             const AudioServerPlugInClientInfo* inClientInfo,
                             AudioObjectID* outDeviceObjectID);
    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                const AudioServerPlugInClientInfo* inClientInfo);
    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef inDriver,
                                   AudioObjectID inDeviceObjectID,
                                   const AudioServerPlugInClientInfo* inClientInfo);
    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                                 AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction, void* inChangeInfo);
    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                               AudioObjectID inDeviceObjectID,
                                               UInt64 inChangeAction, void* inChangeInfo);
    // Answers with a Boolean instead of a status, so an unknown object and an unknown property
    // both come out as false.
    Boolean (*HasProperty)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                           pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress);
    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                   pid_t inClientProcessID,
                                   const AudioObjectPropertyAddress* inAddress,
                                   Boolean* outIsSettable);
    // Lets the caller size its buffer first, since lists vary in length: two device IDs take 8
    // bytes.
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                    pid_t inClientProcessID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* outDataSize);
    // inDataSize is the room in outData and outDataSize the bytes written. The client's
    // AudioObjectGetPropertyData uses one ioDataSize for both.
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize, const void* inQualifierData,
                                UInt32 inDataSize, UInt32* outDataSize, void* outData);
    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize, const void* inQualifierData,
                                UInt32 inDataSize, const void* inData);
    // Called per client, so a device with several clients has to count: after two starts and one
    // stop it is still running.
    OSStatus (*StartIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                        UInt32 inClientID);
    OSStatus (*StopIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                       UInt32 inClientID);
    // Returns a sample time and the host time at which it occurred, a whole number of
    // kAudioDevicePropertyZeroTimeStampPeriod apart. With a period of 480, sample times run 0,
    // 480, 960. A changed seed tells the host that the old timeline no longer holds.
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef inDriver,
                                 AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                 Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
    // Two answers: whether the driver takes part in the operation, and whether it works within the
    // main buffer alone.
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef inDriver,
                                  AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                  UInt32 inOperationID, Boolean* outWillDo,
                                  Boolean* outWillDoInPlace);
    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef inDriver,
                                 AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                 UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
    // Runs on the IO thread against a deadline, so it must not block. The stream is named only
    // here; Begin and End have no stream argument. ioSecondaryBuffer matters for an operation that
    // was declared as not in place.
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                              AudioObjectID inStreamObjectID, UInt32 inClientID,
                              UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                              const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                              void* ioMainBuffer, void* ioSecondaryBuffer);
    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                               UInt32 inClientID, UInt32 inOperationID,
                               UInt32 inIOBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
};

#ifdef __cplusplus
static_assert(sizeof(pid_t) == 4);
static_assert(sizeof(AudioServerPlugInClientInfo) == 24);
static_assert(offsetof(AudioServerPlugInClientInfo, mBundleID) == 16);
// 16 bytes up to the first time stamp, three stamps of 64, then two Float64: 16 + 192 + 16 = 224.
static_assert(sizeof(AudioServerPlugInIOCycleInfo) == 224);
static_assert(offsetof(AudioServerPlugInIOCycleInfo, mCurrentTime) == 16);
static_assert(offsetof(AudioServerPlugInIOCycleInfo, mInputTime) == 80);
static_assert(offsetof(AudioServerPlugInIOCycleInfo, mOutputTime) == 144);
static_assert(offsetof(AudioServerPlugInIOCycleInfo, mMainHostTicksPerFrame) == 208);
static_assert(offsetof(AudioServerPlugInIOCycleInfo, mDeviceHostTicksPerFrame) == 216);
static_assert(sizeof(AudioServerPlugInHostInterface) == 40);
// The reserved slot and 22 operations, 23 pointers of 8 bytes. An added or dropped entry fails
// here, but two swapped entries would pass unless one of them is checked by offset below.
static_assert(sizeof(AudioServerPlugInDriverInterface) == 184);
static_assert(offsetof(AudioServerPlugInDriverInterface, QueryInterface) == 8);
static_assert(offsetof(AudioServerPlugInDriverInterface, EndIOOperation) == 176);
#endif
