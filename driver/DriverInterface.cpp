// The 22 operations the audio server calls, filled into the table in slot
// order. Each slot only checks the driver reference and forwards; the work
// lives in the file named beside each group.
//
// Threads: the audio server may call any slot from any of its threads,
// several at once. The IO slots are called from each device's IO thread,
// which is realtime: what they reach allocates nothing and takes no lock, so
// the IO thread never waits for a thread of ordinary priority. stateMutex is
// taken only by StartIO, StopIO and the 'goin' property, never across a call
// out of the driver.

#include "DriverState.h"
#include "Operations.h"

namespace qv {
namespace {

// ---- IUnknown (PlugInEntry.cpp); any thread ----

HRESULT QueryInterface(void* driver, REFIID interfaceID, LPVOID* outInterface) {
    if (!isOwnDriver(driver) || outInterface == nullptr) return kAudioHardwareBadObjectError;
    return queryInterface(interfaceID, outInterface);
}

ULONG AddRef(void* driver) { return isOwnDriver(driver) ? addRef() : 0; }

ULONG Release(void* driver) { return isOwnDriver(driver) ? release() : 0; }

// ---- Lifetime and device management (PlugInEntry.cpp); the server's main thread ----

OSStatus Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return initialize(host);
}

// The devices are fixed; none can be made or destroyed on request.
OSStatus CreateDevice(AudioServerPlugInDriverRef, CFDictionaryRef,
                      const AudioServerPlugInClientInfo*, AudioObjectID*) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus DestroyDevice(AudioServerPlugInDriverRef, AudioObjectID) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID device,
                         const AudioServerPlugInClientInfo*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return acceptDeviceCall(device);
}

OSStatus RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID device,
                            const AudioServerPlugInClientInfo*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return acceptDeviceCall(device);
}

OSStatus PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                          UInt64, void*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return acceptDeviceCall(device);
}

OSStatus AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                        UInt64, void*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return acceptDeviceCall(device);
}

// ---- Properties (PropertyDispatch.cpp); any thread ----

Boolean HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t,
                    const AudioObjectPropertyAddress* address) {
    if (!isOwnDriver(driver)) return false;
    return hasProperty(object, address);
}

OSStatus IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t,
                            const AudioObjectPropertyAddress* address, Boolean* outIsSettable) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return isPropertySettable(object, address, outIsSettable);
}

OSStatus GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t,
                             const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                             const void* qualifier, UInt32* outDataSize) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return getPropertyDataSize(object, address, qualifierSize, qualifier, outDataSize);
}

OSStatus GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t,
                         const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                         const void* qualifier, UInt32 dataSize, UInt32* outDataSize,
                         void* outData) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return getPropertyData(object, address, qualifierSize, qualifier, dataSize, outDataSize,
                           outData);
}

OSStatus SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t,
                         const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                         const void* qualifier, UInt32 dataSize, const void* data) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return setPropertyData(object, address, qualifierSize, qualifier, dataSize, data);
}

// ---- IO runs and the clock (DeviceClock.cpp); StartIO/StopIO any thread,
//      the rest the device's IO thread ----

OSStatus StartIO(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return startIO(device);
}

OSStatus StopIO(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return stopIO(device);
}

// Reads the clock's anchor with an atomic load, without the lock (DeviceClock.cpp).
OSStatus GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32,
                          Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return zeroTimeStamp(device, outSampleTime, outHostTime, outSeed);
}

OSStatus WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32,
                           UInt32 operation, Boolean* outWillDo, Boolean* outWillDoInPlace) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return willDoIOOperation(device, operation, outWillDo, outWillDoInPlace);
}

OSStatus BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32,
                          UInt32, const AudioServerPlugInIOCycleInfo*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return beginOrEndIOOperation(device);
}

// ---- The data path (LoopbackRing.cpp); the device's IO thread, realtime ----

OSStatus DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                       AudioObjectID stream, UInt32, UInt32 operation, UInt32 frameCount,
                       const AudioServerPlugInIOCycleInfo* cycle, void* mainBuffer, void*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return doIOOperation(device, stream, operation, frameCount, cycle, mainBuffer);
}

OSStatus EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32,
                        UInt32, const AudioServerPlugInIOCycleInfo*) {
    if (!isOwnDriver(driver)) return kAudioHardwareBadObjectError;
    return beginOrEndIOOperation(device);
}

}  // namespace

AudioServerPlugInDriverInterface driverInterface = {
    nullptr,  // reserved
    // IUnknown
    QueryInterface,
    AddRef,
    Release,
    // lifetime and device management
    Initialize,
    CreateDevice,
    DestroyDevice,
    AddDeviceClient,
    RemoveDeviceClient,
    PerformDeviceConfigurationChange,
    AbortDeviceConfigurationChange,
    // properties
    HasProperty,
    IsPropertySettable,
    GetPropertyDataSize,
    GetPropertyData,
    SetPropertyData,
    // IO
    StartIO,
    StopIO,
    GetZeroTimeStamp,
    WillDoIOOperation,
    BeginIOOperation,
    DoIOOperation,
    EndIOOperation,
};

AudioServerPlugInDriverInterface* driverRef = &driverInterface;

}  // namespace qv
