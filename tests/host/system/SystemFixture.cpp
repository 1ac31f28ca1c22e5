/*
 * Sets up one audio system for the whole test process and reads its properties through the
 * CoreAudio client calls. The system has to be loaded before the readers are used, and what a test
 * changes in it stays changed for later tests in the same process. The readers report a bad status
 * as a test failure but still return a value.
 */
#include "SystemFixture.h"

#include <gtest/gtest.h>

#include <memory>

#include "DriverCopy.h"
#include "system/standin/AudioSystemControl.h"
#include "text/CFText.h"

namespace qvtest {

void loadSystemWithTwoPlugIns() {
    static bool loaded = false;
    if (loaded) return;
    // Set before the work is done, so a load that failed is not tried again by the next test.
    loaded = true;
    // Kept for the life of the process: the system never unloads a plug-in.
    static TempDir hal;
    // The names matter: First.driver sorts before Second.driver, and tests rely on which plug-in
    // comes first.
    static DriverCopy first({}, "First.driver");
    static DriverCopy second({}, "Second.driver");
    std::filesystem::create_directory_symlink(first.bundle(), hal.path() / "First.driver");
    std::filesystem::create_directory_symlink(second.bundle(), hal.path() / "Second.driver");
    char reason[256] = {};
    ASSERT_EQ(QVAudioSystemLoadPlugIns(hal.path().c_str(), reason, sizeof reason), kAudioHardwareNoError) << reason;
}

std::vector<AudioObjectID> objectsOf(AudioObjectID object, AudioObjectPropertySelector selector,
                                     AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size), kAudioHardwareNoError);
    std::vector<AudioObjectID> objects(size / sizeof(AudioObjectID));
    if (objects.empty()) return objects;
    EXPECT_EQ(AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, objects.data()), kAudioHardwareNoError);
    // The second call writes back the size it really filled, so a list that shrank in between is
    // cut to match.
    objects.resize(size / sizeof(AudioObjectID));
    return objects;
}

UInt32 uint32Of(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    UInt32 value = 0;
    UInt32 size = sizeof value;
    EXPECT_EQ(AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value), kAudioHardwareNoError);
    EXPECT_EQ(size, sizeof value);
    return value;
}

AudioObjectID deviceOf(const std::string& uid) {
    const CFStringRef string = halhost::createString(uid);
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyTranslateUIDToDevice,
                                             kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    // Neither zero nor a likely ID, so an answer that was never written is not mistaken for
    // kAudioObjectUnknown.
    AudioObjectID device = 12345;
    UInt32 size = sizeof device;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, sizeof string, &string, &size, &device),
              kAudioHardwareNoError);
    CFRelease(string);
    return device;
}

}  // namespace qvtest
