// The host interface answers every call a plug-in could make, null pointers
// and wrong types included, and counts what was asked.
#include <gtest/gtest.h>

#include "loader/HostInterface.h"

namespace {

using halhost::hostInterface;
using halhost::hostRequestCounts;

// The caller owns the returned number and must release it. CFNumberCreate copies the value, so
// taking the address of a parameter is fine.
CFNumberRef number(int value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value); }

// The calls run while the cases table is being built, in the order written; the loop afterwards
// only compares the stored statuses. Every row therefore runs even if an earlier one gave the
// wrong answer.
TEST(HostInterface, AnswersEveryArgumentAPlugInCouldPass) {
    const AudioServerPlugInHostRef host = hostInterface();
    // The counters may already hold calls from other tests in the same process, so only the
    // differences are checked.
    const auto before = hostRequestCounts();
    const CFNumberRef notAString = number(7);
    const AudioObjectPropertyAddress address{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
    // Starts non-null on purpose: the null check after the loop then proves that a failed copy
    // overwrote it. It only borrows the number, which is released once, through notAString.
    CFPropertyListRef out = notAString;

    struct Case {
        const char* what;
        OSStatus status;
        OSStatus expected;
    };
    // Some rows pass a null host or a number cast to a string reference, so the host has to check
    // a key's type and not trust the declared one. Deleting a key that was never written counts as
    // success.
    const Case cases[] = {
        {"changed, no addresses", host->PropertiesChanged(host, 2, 0, nullptr), kAudioHardwareNoError},
        {"changed, one address", host->PropertiesChanged(nullptr, 2, 1, &address), kAudioHardwareNoError},
        {"changed, count without addresses", host->PropertiesChanged(host, 2, 3, nullptr),
         kAudioHardwareIllegalOperationError},
        {"copy, null out", host->CopyFromStorage(host, CFSTR("key"), nullptr), kAudioHardwareIllegalOperationError},
        {"copy, null key", host->CopyFromStorage(host, nullptr, &out), kAudioHardwareIllegalOperationError},
        {"copy, key not a string", host->CopyFromStorage(host, reinterpret_cast<CFStringRef>(notAString), &out),
         kAudioHardwareIllegalOperationError},
        {"write, null key", host->WriteToStorage(host, nullptr, notAString), kAudioHardwareIllegalOperationError},
        {"write, null value", host->WriteToStorage(host, CFSTR("key"), nullptr), kAudioHardwareIllegalOperationError},
        {"delete, null key", host->DeleteFromStorage(nullptr, nullptr), kAudioHardwareIllegalOperationError},
        {"delete, unknown key", host->DeleteFromStorage(host, CFSTR("never written")), kAudioHardwareNoError},
        {"configuration change", host->RequestDeviceConfigurationChange(host, 2, 1, nullptr),
         kAudioHardwareUnsupportedOperationError},
        {"configuration change, no object", host->RequestDeviceConfigurationChange(nullptr, 0, 0, &out),
         kAudioHardwareUnsupportedOperationError},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    // A failed copy still leaves the caller's pointer defined.
    EXPECT_EQ(out, nullptr);

    const auto after = hostRequestCounts();
    // Refused calls count as well: of these three, the one with a count of 3 and no addresses was
    // an error. A row added to the table must raise the matching number here.
    EXPECT_EQ(after.propertiesChanged - before.propertiesChanged, 3u);
    EXPECT_EQ(after.copyFromStorage - before.copyFromStorage, 3u);
    EXPECT_EQ(after.writeToStorage - before.writeToStorage, 2u);
    EXPECT_EQ(after.deleteFromStorage - before.deleteFromStorage, 2u);
    EXPECT_EQ(after.requestDeviceConfigurationChange - before.requestDeviceConfigurationChange, 2u);
    CFRelease(notAString);
}

// Follows one key through absent, written, overwritten and deleted. The steps depend on their
// order, and the key must not have been left in the store by another test.
TEST(HostInterface, StorageKeepsWhatWasWrittenUntilDeleted) {
    const AudioServerPlugInHostRef host = hostInterface();
    const CFNumberRef first = number(1);
    const CFNumberRef second = number(2);
    CFPropertyListRef out = nullptr;

    // A missing key is not an error: the call succeeds and the null out pointer is what says that
    // nothing is stored.
    ASSERT_EQ(host->CopyFromStorage(host, CFSTR("gain"), &out), kAudioHardwareNoError);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(host->WriteToStorage(host, CFSTR("gain"), first), kAudioHardwareNoError);
    // Writes to the same key again without deleting it first; the copy that follows must give 2,
    // not 1.
    ASSERT_EQ(host->WriteToStorage(host, CFSTR("gain"), second), kAudioHardwareNoError);
    ASSERT_EQ(host->CopyFromStorage(host, CFSTR("gain"), &out), kAudioHardwareNoError);
    EXPECT_TRUE(out != nullptr && CFEqual(out, second));
    // The caller owns the copy: the store keeps its own reference.
    if (out != nullptr) CFRelease(out);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    ASSERT_EQ(host->DeleteFromStorage(host, CFSTR("gain")), kAudioHardwareNoError);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    // Here out still holds the pointer released above, so the copy has to set it to null itself
    // for the next check to pass.
    ASSERT_EQ(host->CopyFromStorage(host, CFSTR("gain"), &out), kAudioHardwareNoError);
    EXPECT_EQ(out, nullptr);
    // These releases give up the test's own references from number(), separate from any the store
    // took.
    CFRelease(first);
    CFRelease(second);
}

}  // namespace
