// The stand-in audio system as a client sees it through the CoreAudio client
// API: system-wide IDs, the device list without hidden devices, UIDs that
// find hidden ones, answers whose object IDs are the system's, and what the
// API refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "SystemFixture.h"
#include "system/SystemDevices.h"
#include "system/standin/AudioSystemControl.h"
#include "text/CFText.h"

namespace {

using namespace qvtest;

AudioObjectPropertyAddress global(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// The two plug-ins are copies of one bundle, so each UID exists twice in the system. The test
// checks the list, then the lookup by UID, then that the two agree.
TEST(StandInSystem, ListsVisibleDevicesAndFindsHiddenOnesByUID) {
    loadSystemWithTwoPlugIns();
    const auto listed = objectsOf(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    // Each plug-in's microphone; the Feeds are hidden.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(listed[0], listed[1]);
    for (const AudioObjectID device : listed) {
        EXPECT_NE(device, kAudioObjectSystemObject);
        EXPECT_EQ(uint32Of(device, kAudioDevicePropertyIsHidden), 0u);
        EXPECT_EQ(uint32Of(device, kAudioObjectPropertyClass), kAudioDeviceClassID);
    }

    const AudioObjectID microphone = deviceOf(kMicrophoneUID);
    const AudioObjectID feed = deviceOf(kFeedUID);
    // First.driver precedes Second.driver, so its microphone is both the head of the list and the
    // answer to the lookup.
    EXPECT_EQ(microphone, listed[0]) << "the first plug-in in name order answers a UID both have";
    ASSERT_NE(feed, kAudioObjectUnknown);
    // The Feed has a valid ID and still does not appear in the list: being hidden affects listing,
    // not lookup by UID.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), feed), 0);
    EXPECT_EQ(uint32Of(feed, kAudioDevicePropertyIsHidden), 1u);
    EXPECT_EQ(deviceOf("no.such.uid"), kAudioObjectUnknown);
}

TEST(StandInSystem, AnswersCarrySystemIDs) {
    loadSystemWithTwoPlugIns();
    const auto listed = objectsOf(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    ASSERT_EQ(listed.size(), 2u);
    // Seeded with the device IDs, so a stream whose ID equals that of a device fails below, as
    // does one that shares its ID with another stream.
    std::set<AudioObjectID> seen(listed.begin(), listed.end());
    for (const AudioObjectID device : listed) {
        const auto streams = objectsOf(device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
        ASSERT_EQ(streams.size(), 1u);
        // Two plug-ins number their streams alike; the system does not.
        EXPECT_TRUE(seen.insert(streams[0]).second) << "stream " << streams[0] << " has two owners";
        EXPECT_EQ(uint32Of(streams[0], kAudioObjectPropertyClass), kAudioStreamClassID);
        // The owner is an object ID inside an answer. It has to come back as the system's ID for
        // the device, not as the number the plug-in uses for it.
        EXPECT_EQ(uint32Of(streams[0], kAudioObjectPropertyOwner), device);
        // A microphone has no output streams. The answer is an empty list with a good status, not
        // an error.
        EXPECT_TRUE(objectsOf(device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput).empty());
    }
    EXPECT_EQ(uint32Of(kAudioObjectSystemObject, kAudioObjectPropertyClass), kAudioSystemObjectClassID);
}

TEST(StandInSystem, KeepsEachDevicesBufferSize) {
    loadSystemWithTwoPlugIns();
    const AudioObjectID microphone = deviceOf(kMicrophoneUID);
    const AudioObjectPropertyAddress size = global(kAudioDevicePropertyBufferFrameSize);
    Boolean settable = false;
    ASSERT_EQ(AudioObjectIsPropertySettable(microphone, &size, &settable), kAudioHardwareNoError);
    EXPECT_TRUE(settable);
    // The size before any change. The system lives as long as the process, so this holds only when
    // no earlier test in it has set the microphone's buffer size.
    EXPECT_EQ(uint32Of(microphone, kAudioDevicePropertyBufferFrameSize), 512u);

    const UInt32 frames = 128;
    ASSERT_EQ(AudioObjectSetPropertyData(microphone, &size, 0, nullptr, sizeof frames, &frames), kAudioHardwareNoError);
    EXPECT_EQ(uint32Of(microphone, kAudioDevicePropertyBufferFrameSize), 128u);
    // The Feed belongs to the same plug-in as the microphone and still keeps 512, so the size is
    // held for each device and not for each plug-in.
    EXPECT_EQ(uint32Of(deviceOf(kFeedUID), kAudioDevicePropertyBufferFrameSize), 512u);

    const AudioObjectPropertyAddress rangeAddress = global(kAudioDevicePropertyBufferFrameSizeRange);
    AudioValueRange range{};
    UInt32 rangeSize = sizeof range;
    ASSERT_EQ(AudioObjectGetPropertyData(microphone, &rangeAddress, 0, nullptr, &rangeSize, &range),
              kAudioHardwareNoError);
    EXPECT_GE(range.mMinimum, 1);
    // One past the reported maximum, the smallest whole size that has to be refused.
    const UInt32 tooLarge = static_cast<UInt32>(range.mMaximum) + 1;
    EXPECT_NE(AudioObjectSetPropertyData(microphone, &size, 0, nullptr, sizeof tooLarge, &tooLarge),
              kAudioHardwareNoError);
    // Two bytes where the property takes four. The size of the data is refused whatever its value.
    const UInt16 wrongSize = 64;
    EXPECT_EQ(AudioObjectSetPropertyData(microphone, &size, 0, nullptr, sizeof wrongSize, &wrongSize),
              kAudioHardwareBadPropertySizeError);
    // Neither refused call may have touched the size set before them.
    EXPECT_EQ(uint32Of(microphone, kAudioDevicePropertyBufferFrameSize), 128u);
}

// kAudioHardwarePropertyDeviceForUID: an AudioValueTranslation from a UID to
// a device; its sizes must fit what it carries.
OSStatus translateByDeviceForUID(AudioValueTranslation translation, UInt32 size, AudioObjectID& device) {
    const AudioObjectPropertyAddress deviceForUID = global(kAudioHardwarePropertyDeviceForUID);
    // The translation is a copy, but its output pointer still leads to the caller's device, so the
    // answer arrives there. The device parameter serves only to give the expected size.
    const OSStatus status =
        AudioObjectGetPropertyData(kAudioObjectSystemObject, &deviceForUID, 0, nullptr, &size, &translation);
    if (status == kAudioHardwareNoError) {
        EXPECT_EQ(translation.mOutputDataSize, sizeof device);
    }
    return status;
}

TEST(StandInSystem, AnswersDeviceForUIDAsTheServerDoes) {
    loadSystemWithTwoPlugIns();
    const CFStringRef feedUID = halhost::createString(kFeedUID);
    const CFStringRef unknownUID = halhost::createString("no.such.uid");
    // Each case's translation points at this one variable, so it has to outlive the table and be
    // reset between cases.
    AudioObjectID device = 12345;
    const UInt32 whole = sizeof(AudioValueTranslation);
    struct Case {
        const char* what;
        AudioValueTranslation translation;
        UInt32 size;
        OSStatus status;
        // What the variable should hold after the call: an ID when the call succeeds, or the 12345
        // put there beforehand when it is refused.
        AudioObjectID device;
    };
    // The input is the address of the CFStringRef, not the reference itself, so its size is that
    // of a pointer. The refused cases each break one size or pointer: a structure one byte short,
    // a null input, 4 bytes for a pointer, 2 bytes for a 4-byte ID. An unknown UID is no error and
    // gives kAudioObjectUnknown.
    const Case cases[] = {
        {"the hidden Feed", {(void*)&feedUID, sizeof feedUID, &device, sizeof device}, whole, kAudioHardwareNoError,
         deviceOf(kFeedUID)},
        {"no such UID", {(void*)&unknownUID, sizeof unknownUID, &device, sizeof device}, whole, kAudioHardwareNoError,
         kAudioObjectUnknown},
        {"a short translation", {(void*)&feedUID, sizeof feedUID, &device, sizeof device}, whole - 1,
         kAudioHardwareBadPropertySizeError, 12345},
        {"no input", {nullptr, sizeof feedUID, &device, sizeof device}, whole, kAudioHardwareBadPropertySizeError, 12345},
        {"an input of another size", {(void*)&feedUID, 4, &device, sizeof device}, whole,
         kAudioHardwareBadPropertySizeError, 12345},
        {"no room for the device", {(void*)&feedUID, sizeof feedUID, &device, 2}, whole,
         kAudioHardwareBadPropertySizeError, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset, a refused case would find the ID left by the case before it.
        device = 12345;
        EXPECT_EQ(translateByDeviceForUID(c.translation, c.size, device), c.status);
        EXPECT_EQ(device, c.device);
    }
    // Released only after the loop, because the table holds the addresses of both references.
    CFRelease(feedUID);
    CFRelease(unknownUID);
}

// A server whose UID translation leaves hidden devices out: the host still
// finds the Feed, by the property the header names for hidden devices.
TEST(StandInSystem, TheHostFindsAHiddenDeviceTheTranslationLeavesOut) {
    loadSystemWithTwoPlugIns();
    // Both IDs are taken while the translation still finds hidden devices, to compare with what
    // the host finds later.
    const AudioObjectID microphone = deviceOf(kMicrophoneUID);
    const AudioObjectID feed = deviceOf(kFeedUID);
    ASSERT_NE(feed, kAudioObjectUnknown);
    // A switch for the whole process. It is turned back on at the end of the test, or later tests
    // would get kAudioObjectUnknown when they look up the Feed.
    QVAudioSystemTranslateUIDFindsHidden(false);
    EXPECT_EQ(deviceOf(kFeedUID), kAudioObjectUnknown) << "the fixture must leave the Feed out of the translation";
    EXPECT_EQ(deviceOf(kMicrophoneUID), microphone);

    EXPECT_EQ(halhost::deviceForUID(kFeedUID), feed);
    EXPECT_EQ(halhost::deviceForUID("no.such.uid"), kAudioObjectUnknown);
    // With a wait of zero both devices have to be found at the first look. The IDs come back in
    // the order of the UIDs given.
    const auto waited = halhost::waitForDevices({kMicrophoneUID, kFeedUID}, std::chrono::milliseconds(0), {});
    EXPECT_EQ(waited, (std::vector<AudioObjectID>{microphone, feed}));
    // The system's own list omits the Feed, so the caller names its UID to have it included.
    const auto listed = halhost::systemDevices({kFeedUID});
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& d) { return d.id == feed; });
    ASSERT_NE(found, listed.end());
    EXPECT_TRUE(found->hidden);
    QVAudioSystemTranslateUIDFindsHidden(true);
}

// Does no work. The test needs only its address, to register it and to pass it where an IOProc ID
// is expected.
OSStatus silentProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList*, const AudioTimeStamp*, void*) {
    return kAudioHardwareNoError;
}

TEST(StandInSystem, RefusesWhatTheClientAPIRefuses) {
    loadSystemWithTwoPlugIns();
    const AudioObjectID microphone = deviceOf(kMicrophoneUID);
    const AudioObjectID stream = objectsOf(microphone, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput).at(0);
    AudioDeviceIOProcID id = nullptr;
    // Three ways not to be a device: the system object, a real object of another class, and an ID
    // that nothing has. All three give the same error.
    for (const AudioObjectID notADevice : {AudioObjectID{kAudioObjectSystemObject}, stream, AudioObjectID{99999}}) {
        SCOPED_TRACE(notADevice);
        EXPECT_EQ(AudioDeviceCreateIOProcID(notADevice, silentProc, nullptr, &id), kAudioHardwareBadDeviceError);
        // An IOProc ID has the same type as the function, so the bare function compiles here. The
        // bad device has to be reported ahead of the unregistered function, which on a real device
        // gives kAudioHardwareIllegalOperationError.
        EXPECT_EQ(AudioDeviceStart(notADevice, silentProc), kAudioHardwareBadDeviceError);
    }
    EXPECT_EQ(AudioDeviceCreateIOProcID(microphone, nullptr, nullptr, &id), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioDeviceStart(microphone, silentProc), kAudioHardwareIllegalOperationError)
        << "a function that was never registered is no IOProc ID";

    const AudioObjectPropertyAddress name = global(kAudioObjectPropertyName);
    UInt32 size = 0;
    // An unknown object has its own error, distinct from the bad device error above.
    // AudioObjectHasProperty returns no status, so there the answer can only be false.
    EXPECT_EQ(AudioObjectGetPropertyDataSize(99999, &name, 0, nullptr, &size), kAudioHardwareBadObjectError);
    EXPECT_FALSE(AudioObjectHasProperty(99999, &name));

    // The UID travels as a CFString reference, nothing else.
    const AudioObjectPropertyAddress translate = global(kAudioHardwarePropertyTranslateUIDToDevice);
    AudioObjectID device = 0;
    size = sizeof device;
    // A 4-byte qualifier cannot be a CFStringRef, which takes 8 bytes on a 64-bit system. It has
    // to be refused by its size, before anything treats the 7 as a pointer.
    const UInt32 notAString = 7;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &translate, sizeof notAString, &notAString, &size,
                                         &device),
              kAudioHardwareBadPropertySizeError);

    // A buffer size cannot change under a running device.
    ASSERT_EQ(AudioDeviceCreateIOProcID(microphone, silentProc, nullptr, &id), kAudioHardwareNoError);
    ASSERT_EQ(AudioDeviceStart(microphone, id), kAudioHardwareNoError);
    EXPECT_EQ(uint32Of(microphone, kAudioDevicePropertyDeviceIsRunning), 1u);
    const UInt32 frames = 256;
    const AudioObjectPropertyAddress bufferSize = global(kAudioDevicePropertyBufferFrameSize);
    // 256 is an ordinary size, so the refusal comes from the device running. The error differs
    // from the one for data of the wrong size.
    EXPECT_EQ(AudioObjectSetPropertyData(microphone, &bufferSize, 0, nullptr, sizeof frames, &frames),
              kAudioHardwareIllegalOperationError);
    // Stopping comes before destroying, so the running flag can be seen to fall while the ID is
    // still registered.
    EXPECT_EQ(AudioDeviceStop(microphone, id), kAudioHardwareNoError);
    EXPECT_EQ(uint32Of(microphone, kAudioDevicePropertyDeviceIsRunning), 0u);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(microphone, id), kAudioHardwareNoError);
    // Once destroyed, the ID is refused just like a function that was never registered.
    EXPECT_EQ(AudioDeviceStart(microphone, id), kAudioHardwareIllegalOperationError);
}

}  // namespace
