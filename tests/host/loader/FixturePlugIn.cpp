// A plug-in that goes wrong in the ways a loader must survive, one factory
// for each: the fixture bundle's Info.plist names the one it tests. Its
// driver answers nothing useful; it only gets as far as the loader takes it.
#include <CoreAudio/AudioServerPlugIn.h>

namespace {

HRESULT queryInterface(void* driver, REFIID, LPVOID* out) {
    *out = driver;
    return S_OK;
}
HRESULT refuseInterface(void*, REFIID, LPVOID* out) {
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG count(void*) { return 1; }
OSStatus initialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef) { return kAudioHardwareNoError; }
OSStatus refuseInitialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef) {
    return kAudioHardwareIllegalOperationError;
}

// A table with every slot but the first four filled by one placeholder: the
// loader never calls them.
AudioServerPlugInDriverInterface table(HRESULT (*query)(void*, REFIID, LPVOID*),
                                       OSStatus (*init)(AudioServerPlugInDriverRef, AudioServerPlugInHostRef)) {
    AudioServerPlugInDriverInterface filled{};
    filled.QueryInterface = query;
    filled.AddRef = count;
    filled.Release = count;
    filled.Initialize = init;
    filled.CreateDevice = [](AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                             AudioObjectID*) -> OSStatus { return kAudioHardwareUnsupportedOperationError; };
    filled.DestroyDevice = [](AudioServerPlugInDriverRef, AudioObjectID) -> OSStatus { return 0; };
    filled.AddDeviceClient = [](AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*)
        -> OSStatus { return 0; };
    filled.RemoveDeviceClient = filled.AddDeviceClient;
    filled.PerformDeviceConfigurationChange = [](AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*)
        -> OSStatus { return 0; };
    filled.AbortDeviceConfigurationChange = filled.PerformDeviceConfigurationChange;
    filled.HasProperty = [](AudioServerPlugInDriverRef, AudioObjectID, pid_t, const AudioObjectPropertyAddress*)
        -> Boolean { return false; };
    filled.IsPropertySettable = [](AudioServerPlugInDriverRef, AudioObjectID, pid_t,
                                   const AudioObjectPropertyAddress*, Boolean*) -> OSStatus {
        return kAudioHardwareUnknownPropertyError;
    };
    filled.GetPropertyDataSize = [](AudioServerPlugInDriverRef, AudioObjectID, pid_t,
                                    const AudioObjectPropertyAddress*, UInt32, const void*, UInt32*) -> OSStatus {
        return kAudioHardwareUnknownPropertyError;
    };
    filled.GetPropertyData = [](AudioServerPlugInDriverRef, AudioObjectID, pid_t, const AudioObjectPropertyAddress*,
                                UInt32, const void*, UInt32, UInt32*, void*) -> OSStatus {
        return kAudioHardwareUnknownPropertyError;
    };
    filled.SetPropertyData = [](AudioServerPlugInDriverRef, AudioObjectID, pid_t, const AudioObjectPropertyAddress*,
                                UInt32, const void*, UInt32, const void*) -> OSStatus {
        return kAudioHardwareUnknownPropertyError;
    };
    filled.StartIO = [](AudioServerPlugInDriverRef, AudioObjectID, UInt32) -> OSStatus { return 0; };
    filled.StopIO = filled.StartIO;
    filled.GetZeroTimeStamp = [](AudioServerPlugInDriverRef, AudioObjectID, UInt32, Float64*, UInt64*, UInt64*)
        -> OSStatus { return 0; };
    filled.WillDoIOOperation = [](AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, Boolean*, Boolean*)
        -> OSStatus { return 0; };
    filled.BeginIOOperation = [](AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                                 const AudioServerPlugInIOCycleInfo*) -> OSStatus { return 0; };
    filled.EndIOOperation = filled.BeginIOOperation;
    filled.DoIOOperation = [](AudioServerPlugInDriverRef, AudioObjectID, AudioObjectID, UInt32, UInt32, UInt32,
                              const AudioServerPlugInIOCycleInfo*, void*, void*) -> OSStatus { return 0; };
    return filled;
}

AudioServerPlugInDriverInterface refusingQuery = table(refuseInterface, initialize);
AudioServerPlugInDriverInterface refusingInitialize = table(queryInterface, refuseInitialize);
AudioServerPlugInDriverInterface withNullSlot = [] {
    auto filled = table(queryInterface, initialize);
    filled.GetZeroTimeStamp = nullptr;
    return filled;
}();

AudioServerPlugInDriverInterface* refusingQueryRef = &refusingQuery;
AudioServerPlugInDriverInterface* refusingInitializeRef = &refusingInitialize;
AudioServerPlugInDriverInterface* withNullSlotRef = &withNullSlot;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* Fixture_NullFactory(CFAllocatorRef, CFUUIDRef) { return nullptr; }
__attribute__((visibility("default"))) void* Fixture_RefusingQueryInterface(CFAllocatorRef, CFUUIDRef) {
    return &refusingQueryRef;
}
__attribute__((visibility("default"))) void* Fixture_RefusingInitialize(CFAllocatorRef, CFUUIDRef) {
    return &refusingInitializeRef;
}
__attribute__((visibility("default"))) void* Fixture_NullSlot(CFAllocatorRef, CFUUIDRef) { return &withNullSlotRef; }
}
