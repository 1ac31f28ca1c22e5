// A plug-in that goes wrong in the ways a loader must survive, one factory
// for each: the fixture bundle's Info.plist names the one it tests. Those
// drivers answer nothing useful; they only get as far as the loader takes
// them. One more factory makes another maker's device as a client meets it
// on a Mac: listed, with an output stream, but without the hidden property.
#include <CoreAudio/AudioServerPlugIn.h>

#include <cstring>

namespace {

// Ignores the requested interface ID and answers with the reference it was called on, so the
// caller goes on with the same object the factory returned. No reference is counted, because the
// tables here have static storage and are never freed.
HRESULT queryInterface(void* driver, REFIID, LPVOID* out) {
    *out = driver;
    return S_OK;
}
// Clears the out pointer before refusing, so a caller that looks at it despite the error finds
// null and not an old value.
HRESULT refuseInterface(void*, REFIID, LPVOID* out) {
    *out = nullptr;
    return E_NOINTERFACE;
}
// Serves as both AddRef and Release. The constant 1 means the count never reaches zero, however
// the calls are balanced.
ULONG count(void*) { return 1; }
OSStatus initialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef) { return kAudioHardwareNoError; }
// Fails only once it is called, so a driver using it has already passed the factory and
// QueryInterface steps.
OSStatus refuseInitialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef) {
    return kAudioHardwareIllegalOperationError;
}

// A table with every slot but the first four filled by one placeholder: the
// loader never calls them.
AudioServerPlugInDriverInterface table(HRESULT (*query)(void*, REFIID, LPVOID*),
                                       OSStatus (*init)(AudioServerPlugInDriverRef, AudioServerPlugInHostRef)) {
    // Value initialisation leaves the reserved slot null. Each function slot is assigned below, so
    // a null one exists only where a fixture sets it afterwards.
    AudioServerPlugInDriverInterface filled{};
    filled.QueryInterface = query;
    filled.AddRef = count;
    filled.Release = count;
    filled.Initialize = init;
    // A lambda without captures converts to a plain function pointer, which is what the C table
    // holds. Each one must match its slot's signature exactly or the assignment does not compile.
    filled.CreateDevice = [](AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                             AudioObjectID*) -> OSStatus { return kAudioHardwareUnsupportedOperationError; };
    filled.DestroyDevice = [](AudioServerPlugInDriverRef, AudioObjectID) -> OSStatus { return 0; };
    filled.AddDeviceClient = [](AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*)
        -> OSStatus { return 0; };
    // The two client slots share one signature, so one placeholder serves both; the paired slots
    // further down are filled the same way.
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
    // Agrees with HasProperty above, which denies every property: size, data and settable queries
    // all answer "unknown property" and leave their out parameters untouched.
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

// Each faulty table departs from a working one in a single place, so a rejection points to that
// fault. Here Initialize would succeed, but QueryInterface never hands out an interface.
AudioServerPlugInDriverInterface refusingQuery = table(refuseInterface, initialize);
AudioServerPlugInDriverInterface refusingInitialize = table(queryInterface, refuseInitialize);
// QueryInterface and Initialize both work in this table, so the missing function is its only
// fault. Nothing but a look at the slot itself reveals it before the slot is called.
AudioServerPlugInDriverInterface withNullSlot = [] {
    auto filled = table(queryInterface, initialize);
    filled.GetZeroTimeStamp = nullptr;
    return filled;
}();

// Another maker's device: the plug-in object lists it; it answers its class,
// name, UID and streams, and knows nothing of kAudioDevicePropertyIsHidden
// (which a device need not implement), answering "unknown property" as a
// plug-in does for any property it lacks.
constexpr AudioObjectID kOtherDevice = 2;
// Only the ID is ever reported. No branch below answers for object 3 itself, so any property asked
// of the stream is unknown.
constexpr AudioObjectID kOtherStream = 3;
const char* const kOtherDeviceName = "Other Maker's Speaker";
const char* const kOtherDeviceUID = "com.example.othermaker.speaker";

// The answer's bytes, or nothing when the object lacks the property.
struct Answer {
    // Kept apart from size because an answer can be known and empty: the stream list in the input
    // scope has size 0, yet the device does have the property.
    bool known = false;
    UInt32 size = 0;
    // An object ID list of up to one entry, a class, or a string.
    union {
        // The members share one address, and an object ID and a class ID are both 32-bit integers,
        // so copying size bytes from object delivers either one. Text is different: it must be
        // turned into a CFString first.
        AudioObjectID object;
        AudioClassID classID;
        const char* text;
    };
};

// The single source for HasProperty, GetPropertyDataSize and GetPropertyData, so the three cannot
// disagree about which properties exist or how large they are. A property added here appears in
// all of them, but a new string property also needs its selector in GetPropertyData's string
// branch.
Answer otherMakersAnswer(AudioObjectID object, const AudioObjectPropertyAddress* address) {
    Answer answer{};
    answer.known = true;
    const auto selector = address->mSelector;
    if (object == kAudioObjectPlugInObject && selector == kAudioPlugInPropertyDeviceList) {
        answer.size = sizeof(AudioObjectID);
        answer.object = kOtherDevice;
    } else if (object == kOtherDevice && selector == kAudioObjectPropertyClass) {
        answer.size = sizeof(AudioClassID);
        answer.classID = kAudioDeviceClassID;
    } else if (object == kOtherDevice && (selector == kAudioObjectPropertyName || selector == kAudioDevicePropertyDeviceUID)) {
        // The size is that of the CFStringRef handed over, not the length of the text: 8 bytes on
        // a 64-bit Mac, for the name and the UID alike.
        answer.size = sizeof(CFStringRef);
        answer.text = selector == kAudioObjectPropertyName ? kOtherDeviceName : kOtherDeviceUID;
    } else if (object == kOtherDevice && selector == kAudioDevicePropertyStreams) {
        // Only the input scope is empty. Global and output both report the one stream: 4 bytes
        // holding ID 3, against 0 bytes for input.
        const bool output = address->mScope != kAudioObjectPropertyScopeInput;
        answer.size = output ? sizeof(AudioObjectID) : 0;
        // Set for the input scope too, where it does no harm: size is 0, so GetPropertyData copies
        // nothing.
        answer.object = kOtherStream;
    } else {
        // The hidden property ends up here, as does a known selector asked of the wrong object,
        // such as the device list asked of device 2.
        answer.known = false;
    }
    return answer;
}

// Starts from the working table and replaces only the three property readers. IsPropertySettable
// and SetPropertyData keep their placeholders, so even a property that can be read answers
// "unknown" to them.
AudioServerPlugInDriverInterface otherMakersDevice = [] {
    auto filled = table(queryInterface, initialize);
    filled.HasProperty = [](AudioServerPlugInDriverRef, AudioObjectID object, pid_t,
                            const AudioObjectPropertyAddress* address) -> Boolean {
        return otherMakersAnswer(object, address).known;
    };
    filled.GetPropertyDataSize = [](AudioServerPlugInDriverRef, AudioObjectID object, pid_t,
                                    const AudioObjectPropertyAddress* address, UInt32, const void*,
                                    UInt32* size) -> OSStatus {
        const Answer answer = otherMakersAnswer(object, address);
        if (!answer.known) return kAudioHardwareUnknownPropertyError;
        *size = answer.size;
        return kAudioHardwareNoError;
    };
    filled.GetPropertyData = [](AudioServerPlugInDriverRef, AudioObjectID object, pid_t,
                                const AudioObjectPropertyAddress* address, UInt32, const void*, UInt32 room,
                                UInt32* size, void* data) -> OSStatus {
        const Answer answer = otherMakersAnswer(object, address);
        if (!answer.known) return kAudioHardwareUnknownPropertyError;
        // Checked before any string is created, so a refused call has nothing to release and
        // leaves data and size as they were. A name asked for with room for 4 bytes fails here on
        // a 64-bit Mac, since it needs 8.
        if (room < answer.size) return kAudioHardwareBadPropertySizeError;
        // The selector decides that text is the union member in use; the size alone would not say
        // what the bytes mean.
        if (answer.size == sizeof(CFStringRef) && (address->mSelector == kAudioObjectPropertyName ||
                                                   address->mSelector == kAudioDevicePropertyDeviceUID)) {
            // The caller releases it.
            const CFStringRef text = CFStringCreateWithCString(nullptr, answer.text, kCFStringEncodingUTF8);
            // Copies the reference itself, not the characters. The reference from the Create call
            // passes to the caller with it.
            std::memcpy(data, &text, sizeof text);
        } else if (answer.size > 0) {
            // Covers the device list, the class and a stream list that is not empty. An empty list
            // skips the copy but still reports its size of 0 below.
            std::memcpy(data, &answer.object, answer.size);
        }
        *size = answer.size;
        return kAudioHardwareNoError;
    };
    return filled;
}();

// A driver reference is a pointer to a pointer to the table. These variables are the middle step,
// and they need static storage because the factories return their addresses.
AudioServerPlugInDriverInterface* refusingQueryRef = &refusingQuery;
AudioServerPlugInDriverInterface* otherMakersDeviceRef = &otherMakersDevice;
AudioServerPlugInDriverInterface* refusingInitializeRef = &refusingInitialize;
AudioServerPlugInDriverInterface* withNullSlotRef = &withNullSlot;

}  // namespace

extern "C" {
// Default visibility keeps the symbol exported, and extern "C" keeps its name unmangled, so it can
// be found by the plain name that Info.plist gives.
__attribute__((visibility("default"))) void* Fixture_NullFactory(CFAllocatorRef, CFUUIDRef) { return nullptr; }
// The factory itself succeeds, and the requested type is ignored; the refusal comes only when
// QueryInterface is called on the result.
__attribute__((visibility("default"))) void* Fixture_RefusingQueryInterface(CFAllocatorRef, CFUUIDRef) {
    return &refusingQueryRef;
}
__attribute__((visibility("default"))) void* Fixture_RefusingInitialize(CFAllocatorRef, CFUUIDRef) {
    return &refusingInitializeRef;
}
__attribute__((visibility("default"))) void* Fixture_NullSlot(CFAllocatorRef, CFUUIDRef) { return &withNullSlotRef; }
__attribute__((visibility("default"))) void* Fixture_OtherMakersDevice(CFAllocatorRef, CFUUIDRef) {
    return &otherMakersDeviceRef;
}
}
