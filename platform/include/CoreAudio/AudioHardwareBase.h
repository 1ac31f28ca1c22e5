// Objects, properties and status codes of the audio hardware layer, as the
// Mac platform names and numbers them.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

// Names the objects, properties and status codes that pass between the audio server, its plug-ins
// and its clients, and fixes their binary values. A request picks an object by its ID and one of
// its properties by selector, scope and element together; the outcome comes back as an OSStatus.
// The codes are four characters packed into 32 bits by __QVFourCC, and each enum states its
// underlying type, so the values can cross a binary interface unchanged. The assertions at the end
// stop the build when a size, an offset or one of the checked codes moves.
typedef UInt32 AudioObjectID;
// Like the typedefs around it this is a plain alias of UInt32: a class ID passed where an object
// ID belongs compiles without complaint.
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

// Twelve bytes without padding. PropertiesChanged takes a pointer to several of these and a count,
// so the size is also the stride of an array.
struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};
typedef struct AudioObjectPropertyAddress AudioObjectPropertyAddress;

// The cast brings the unsigned code into the signed status type. Every first character here is
// ASCII, so every error is a positive number ("!obj" is 0x216F626A): test against
// kAudioHardwareNoError, since a test for a negative value would miss all of them.
enum : OSStatus {
    kAudioHardwareNoError = 0,
    kAudioHardwareNotRunningError = (OSStatus)__QVFourCC("stop"),
    kAudioHardwareUnspecifiedError = (OSStatus)__QVFourCC("what"),
    kAudioHardwareUnknownPropertyError = (OSStatus)__QVFourCC("who?"),
    kAudioHardwareBadPropertySizeError = (OSStatus)__QVFourCC("!siz"),
    kAudioHardwareIllegalOperationError = (OSStatus)__QVFourCC("nope"),
    kAudioHardwareBadObjectError = (OSStatus)__QVFourCC("!obj"),
    kAudioHardwareBadDeviceError = (OSStatus)__QVFourCC("!dev"),
    kAudioHardwareBadStreamError = (OSStatus)__QVFourCC("!str"),
    kAudioHardwareUnsupportedOperationError = (OSStatus)__QVFourCC("unop"),
    kAudioDeviceUnsupportedFormatError = (OSStatus)__QVFourCC("!dat"),
    kAudioDevicePermissionsError = (OSStatus)__QVFourCC("!hog")
};

// ID 1 depends on the side: a plug-in sees its own plug-in object there, while a client of
// AudioHardware.h sees the system object.
enum : AudioObjectID { kAudioObjectUnknown = 0, kAudioObjectPlugInObject = 1 };

enum : AudioClassID {
    kAudioObjectClassID = __QVFourCC("aobj"),
    kAudioPlugInClassID = __QVFourCC("aplg"),
    kAudioBoxClassID = __QVFourCC("abox"),
    kAudioDeviceClassID = __QVFourCC("adev"),
    kAudioClockDeviceClassID = __QVFourCC("aclk"),
    kAudioStreamClassID = __QVFourCC("astr")
};

enum : AudioObjectPropertyScope {
    kAudioObjectPropertyScopeGlobal = __QVFourCC("glob"),
    kAudioObjectPropertyScopeInput = __QVFourCC("inpt"),
    kAudioObjectPropertyScopeOutput = __QVFourCC("outp"),
    kAudioObjectPropertyScopePlayThrough = __QVFourCC("ptru"),
    kAudioObjectPropertyScopeWildcard = __QVFourCC("****")
};

// Elements are plain numbers rather than four-character codes, which is why their wildcard is all
// ones and not "****".
enum : AudioObjectPropertyElement {
    kAudioObjectPropertyElementMain = 0,
    // The same value under a second name, so a switch cannot have a case for both.
    kAudioObjectPropertyElementMaster = kAudioObjectPropertyElementMain,
    kAudioObjectPropertyElementWildcard = 0xFFFFFFFF
};

// Selectors are unique only within one class of object. Two names can share a code, so find out
// what kind of object the ID stands for before choosing by selector.
enum : AudioObjectPropertySelector {
    kAudioObjectPropertySelectorWildcard = __QVFourCC("****"),

    kAudioObjectPropertyBaseClass = __QVFourCC("bcls"),
    kAudioObjectPropertyClass = __QVFourCC("clas"),
    // The code does not follow from the name here ("stdv" for the owner); take codes from this
    // table rather than deriving them.
    kAudioObjectPropertyOwner = __QVFourCC("stdv"),
    kAudioObjectPropertyName = __QVFourCC("lnam"),
    kAudioObjectPropertyModelName = __QVFourCC("lmod"),
    kAudioObjectPropertyManufacturer = __QVFourCC("lmak"),
    kAudioObjectPropertyElementName = __QVFourCC("lchn"),
    kAudioObjectPropertyOwnedObjects = __QVFourCC("ownd"),
    kAudioObjectPropertyIdentify = __QVFourCC("iden"),
    kAudioObjectPropertySerialNumber = __QVFourCC("snum"),
    kAudioObjectPropertyFirmwareVersion = __QVFourCC("fwvn"),
    kAudioObjectPropertyCustomPropertyInfoList = __QVFourCC("cust"),
    kAudioObjectPropertyControlList = __QVFourCC("ctrl"),

    kAudioPlugInPropertyBundleID = __QVFourCC("piid"),
    // Equal to kAudioHardwarePropertyDevices in AudioHardware.h; "uidd" below is shared in the
    // same way.
    kAudioPlugInPropertyDeviceList = __QVFourCC("dev#"),
    kAudioPlugInPropertyTranslateUIDToDevice = __QVFourCC("uidd"),
    kAudioPlugInPropertyBoxList = __QVFourCC("box#"),
    kAudioPlugInPropertyTranslateUIDToBox = __QVFourCC("uidb"),
    kAudioPlugInPropertyClockDeviceList = __QVFourCC("clk#"),
    kAudioPlugInPropertyTranslateUIDToClockDevice = __QVFourCC("uidc"),
    kAudioPlugInPropertyResourceBundle = __QVFourCC("rsrc"),

    kAudioDevicePropertyConfigurationApplication = __QVFourCC("capp"),
    // The trailing space belongs to the code: __QVFourCC accepts exactly four characters, so "uid"
    // would not compile.
    kAudioDevicePropertyDeviceUID = __QVFourCC("uid "),
    kAudioDevicePropertyModelUID = __QVFourCC("muid"),
    kAudioDevicePropertyTransportType = __QVFourCC("tran"),
    kAudioDevicePropertyRelatedDevices = __QVFourCC("akin"),
    kAudioDevicePropertyClockDomain = __QVFourCC("clkd"),
    kAudioDevicePropertyDeviceIsAlive = __QVFourCC("livn"),
    kAudioDevicePropertyDeviceIsRunning = __QVFourCC("goin"),
    kAudioDevicePropertyDeviceCanBeDefaultDevice = __QVFourCC("dflt"),
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = __QVFourCC("sflt"),
    kAudioDevicePropertyLatency = __QVFourCC("ltnc"),
    kAudioDevicePropertyStreams = __QVFourCC("stm#"),
    kAudioDevicePropertySafetyOffset = __QVFourCC("saft"),
    kAudioDevicePropertyNominalSampleRate = __QVFourCC("nsrt"),
    kAudioDevicePropertyAvailableNominalSampleRates = __QVFourCC("nsr#"),
    kAudioDevicePropertyIcon = __QVFourCC("icon"),
    kAudioDevicePropertyIsHidden = __QVFourCC("hidn"),
    kAudioDevicePropertyPreferredChannelsForStereo = __QVFourCC("dch2"),
    kAudioDevicePropertyPreferredChannelLayout = __QVFourCC("srnd"),
    kAudioDevicePropertyZeroTimeStampPeriod = __QVFourCC("ring"),
    kAudioDevicePropertyClockIsStable = __QVFourCC("cstb"),
    kAudioDevicePropertyBufferFrameSize = __QVFourCC("fsiz"),

    kAudioStreamPropertyIsActive = __QVFourCC("sact"),
    kAudioStreamPropertyDirection = __QVFourCC("sdir"),
    kAudioStreamPropertyTerminalType = __QVFourCC("term"),
    kAudioStreamPropertyStartingChannel = __QVFourCC("schn"),
    // The same "ltnc" as kAudioDevicePropertyLatency: one switch holding both as cases fails to
    // compile as a duplicate.
    kAudioStreamPropertyLatency = __QVFourCC("ltnc"),
    kAudioStreamPropertyVirtualFormat = __QVFourCC("sfmt"),
    kAudioStreamPropertyAvailableVirtualFormats = __QVFourCC("sfma"),
    kAudioStreamPropertyPhysicalFormat = __QVFourCC("pft "),
    kAudioStreamPropertyAvailablePhysicalFormats = __QVFourCC("pfta")
};

enum : UInt32 {
    kAudioDeviceTransportTypeVirtual = __QVFourCC("virt"),
    kAudioStreamTerminalTypeMicrophone = __QVFourCC("micr"),
    kAudioStreamTerminalTypeSpeaker = __QVFourCC("spkr")
};

#ifdef __cplusplus
// Three UInt32 fields of 4 bytes each, at offsets 0, 4 and 8.
static_assert(sizeof(AudioObjectPropertyAddress) == 12);
static_assert(offsetof(AudioObjectPropertyAddress, mScope) == 4);
static_assert(offsetof(AudioObjectPropertyAddress, mElement) == 8);
// The numbers are written out by hand, so they also check the helper: '!' 21, 'o' 6F, 'b' 62, 'j'
// 6A.
static_assert(kAudioHardwareBadObjectError == 0x216F626A);
static_assert(kAudioHardwareIllegalOperationError == 0x6E6F7065);
static_assert(kAudioHardwareUnknownPropertyError == 0x77686F3F);
static_assert(kAudioHardwareBadPropertySizeError == 0x2173697A);
static_assert(kAudioHardwareUnsupportedOperationError == 0x756E6F70);
static_assert(kAudioDeviceUnsupportedFormatError == 0x21646174);
static_assert(kAudioHardwareBadStreamError == 0x21737472);
#endif
