// The device names come from "QVMicrophoneName" in the driver bundle's own
// Info.plist, once per process. Each case loads its own copy of the driver
// from a fixture bundle, as the audio server would load the installed one.

#include <gtest/gtest.h>

#include <QuorviaPlatform/LiveObjects.h>

#include "DriverCopy.h"
#include "DriverFacts.h"

namespace {

using qvtest::builtInfoPlistWithName;
using qvtest::DriverCopy;
using qvtest::InfoPlist;
using qvtest::kDefaultMicrophoneName;
using qvtest::kFeed;
using qvtest::kMicrophone;

std::string deviceName(DriverCopy& copy, AudioObjectID device) {
    const AudioObjectPropertyAddress address{kAudioObjectPropertyName,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    CFStringRef name = nullptr;
    UInt32 size = 0;
    const OSStatus status = copy.table().GetPropertyData(copy.driver(), device, 0, &address, 0,
                                                         nullptr, sizeof(name), &size, &name);
    if (status != kAudioHardwareNoError || size != sizeof(name)) {
        return "<status " + std::to_string(status) + ">";
    }
    std::string text = qvtest::toStdString(name);
    CFRelease(name);  // the name answer hands out a reference of its own
    return text;
}

struct NameCase {
    const char* what;
    InfoPlist plist;
    std::string microphone;
    // CF objects the driver keeps for good: the feed name always, the
    // microphone name only when it was configured.
    CFIndex keptObjects;
};

TEST(DeviceNames, ComeFromTheBundlesInfoPlist) {
    const NameCase cases[] = {
        {"as built", {}, QV_MICROPHONE_NAME, 2},
        {"configured", {builtInfoPlistWithName("<string>Studio Mic</string>")}, "Studio Mic", 2},
        {"non-ASCII", {builtInfoPlistWithName("<string>Mikrofon Größe ✓</string>")},
         "Mikrofon Größe ✓", 2},
        {"binary plist", {builtInfoPlistWithName("<string>Binary Mic</string>"), true},
         "Binary Mic", 2},
        {"key missing", {builtInfoPlistWithName("")}, kDefaultMicrophoneName, 1},
        {"empty string", {builtInfoPlistWithName("<string></string>")}, kDefaultMicrophoneName, 1},
        {"a number", {builtInfoPlistWithName("<integer>3</integer>")}, kDefaultMicrophoneName, 1},
        {"a boolean", {builtInfoPlistWithName("<true/>")}, kDefaultMicrophoneName, 1},
        {"no Info.plist", {"", false, true}, kDefaultMicrophoneName, 1},
        {"malformed Info.plist", {"<?xml version=\"1.0\"?><plist><dict><key>QVMicro"},
         kDefaultMicrophoneName, 1},
        {"top level not a dictionary",
         {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
         kDefaultMicrophoneName, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverCopy copy(c.plist);
        const CFIndex before = QVLiveObjectCount();
        copy.initialize();
        // Every URL and bundle made on the way is released again.
        EXPECT_EQ(QVLiveObjectCount() - before, c.keptObjects);
        EXPECT_EQ(deviceName(copy, kMicrophone), c.microphone);
        EXPECT_EQ(deviceName(copy, kFeed), c.microphone + " Feed");
        EXPECT_EQ(QVLiveObjectCount() - before, c.keptObjects) << "name answers are balanced";
    }
}

TEST(DeviceNames, BundleDirectoryNameDoesNotMatter) {
    DriverCopy copy({builtInfoPlistWithName("<string>Renamed</string>")}, "Other Name's.driver");
    copy.initialize();
    EXPECT_EQ(deviceName(copy, kMicrophone), "Renamed");
}

TEST(DeviceNames, LoadOncePerProcess) {
    DriverCopy copy({builtInfoPlistWithName("<string>First</string>")});
    copy.initialize();
    qvtest::writeFile(copy.bundle() / "Contents/Info.plist",
                      builtInfoPlistWithName("<string>Second</string>"));
    const CFIndex before = QVLiveObjectCount();
    ASSERT_EQ(copy.table().Initialize(copy.driver(), nullptr), kAudioHardwareNoError);
    EXPECT_EQ(QVLiveObjectCount(), before) << "a second Initialize loads nothing";
    EXPECT_EQ(deviceName(copy, kMicrophone), "First");
    EXPECT_EQ(deviceName(copy, kFeed), "First Feed");
}

}  // namespace
