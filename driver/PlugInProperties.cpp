// The plug-in object's properties: it owns the two devices, and it turns a
// device UID into the device's object ID. It has no boxes and no clock
// devices, and nothing about it is settable.

#include "Codes.h"
#include "OwnedObjects.h"
#include "PropertyConstants.h"
#include "PropertyTable.h"

namespace qv {
namespace {

using Request = const PropertyRequest&;

// 'uidd': the qualifier holds one string reference; the answer is the device
// whose UID equals it exactly, or no object.
OSStatus deviceForUID(Request request) {
    if (request.qualifierSize != sizeof(CFStringRef) || request.qualifier == nullptr) {
        return kAudioHardwareBadPropertySizeError;
    }
    CFStringRef uid = nullptr;
    std::memcpy(&uid, request.qualifier, sizeof uid);
    UInt32 device = kAudioObjectUnknown;
    if (uid != nullptr) {
        if (CFStringCompare(uid, microphoneUID(), 0) == kCFCompareEqualTo) {
            device = MicrophoneDevice;
        } else if (CFStringCompare(uid, feedUID(), 0) == kCFCompareEqualTo) {
            device = FeedDevice;
        }
    }
    return answerFixed(request.reply, device);
}

constexpr PropertyRow rows[] = {
    {kAudioObjectPropertyBaseClass, bytes(4), fixedNumber<kAudioObjectClassID>},
    {kAudioObjectPropertyClass, bytes(4), fixedNumber<kAudioPlugInClassID>},
    {kAudioObjectPropertyOwner, bytes(4), fixedNumber<kAudioObjectUnknown>},
    {kAudioObjectPropertyOwnedObjects, ownedObjectsSize(), answerOwnedObjects},
    {kAudioObjectPropertyManufacturer, bytes(8),
     [](Request r) { return answerFixed(r.reply, manufacturerName()); }},
    {kAudioPlugInPropertyDeviceList, bytes(8),
     [](Request r) { return answerWholeIDs(r.reply, deviceList); }},
    {kAudioPlugInPropertyTranslateUIDToDevice, bytes(4), deviceForUID},
    {kAudioPlugInPropertyBoxList, bytes(0), emptyList},
    // No boxes and no clock devices: every UID translates to no object, and
    // the qualifier is not even looked at.
    {kAudioPlugInPropertyTranslateUIDToBox, bytes(4), fixedNumber<kAudioObjectUnknown>},
    {kAudioPlugInPropertyClockDeviceList, bytes(0), emptyList},
    {kAudioPlugInPropertyTranslateUIDToClockDevice, bytes(4), fixedNumber<kAudioObjectUnknown>},
};

}  // namespace

constinit const std::span<const PropertyRow> plugInProperties{rows};

}  // namespace qv
