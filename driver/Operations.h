// The work behind the 22 slots. The slots (DriverInterface.cpp) check the
// driver reference and forward here, so nothing below sees a foreign driver.
#pragma once

#include "Platform.h"

namespace qv {

// ---- Entry and lifetime (PlugInEntry.cpp) ----
HRESULT queryInterface(REFIID interfaceID, LPVOID* outInterface);
ULONG addRef();
ULONG release();
OSStatus initialize(AudioServerPlugInHostRef host);
// Add/RemoveDeviceClient, Perform/AbortDeviceConfigurationChange.
OSStatus acceptDeviceCall(AudioObjectID device);
// Reads the microphone name from the driver bundle's Info.plist (DeviceNames.cpp).
void LoadDeviceNames();

// ---- Properties (PropertyDispatch.cpp); any thread ----
Boolean hasProperty(AudioObjectID object, const AudioObjectPropertyAddress* address);
OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress* address,
                            Boolean* outIsSettable);
OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* address,
                             UInt32 qualifierSize, const void* qualifier, UInt32* outDataSize);
OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                         UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                         UInt32* outDataSize, void* outData);
OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                         UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                         const void* data);

// ---- Clock and IO runs (DeviceClock.cpp) ----
OSStatus startIO(AudioObjectID device);
OSStatus stopIO(AudioObjectID device);
OSStatus zeroTimeStamp(AudioObjectID device, Float64* outSampleTime, UInt64* outHostTime,
                       UInt64* outSeed);
OSStatus willDoIOOperation(AudioObjectID device, UInt32 operation, Boolean* outWillDo,
                           Boolean* outWillDoInPlace);
OSStatus beginOrEndIOOperation(AudioObjectID device);

// ---- Data path (LoopbackRing.cpp); the IO threads, realtime ----
OSStatus doIOOperation(AudioObjectID device, AudioObjectID stream, UInt32 operation,
                       UInt32 frameCount, const AudioServerPlugInIOCycleInfo* cycle,
                       void* mainBuffer);

}  // namespace qv
