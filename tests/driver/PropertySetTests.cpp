// SetPropertyData: the sample rate and the stream formats may be "set" only
// to what they are; everything else known is refused as unsupported. An
// accepted request changes nothing and tells the host nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "PropertyCalls.h"

namespace qvtest {
namespace {

// Builds tables of SetPropertyData requests, each paired with the status it must return, and plays
// them against one driver copy. Builder functions produce the rows for an object, taking ids so
// that both devices, both streams and both format selectors get the same treatment. The test joins
// the rows into one list, sends each in three scopes and compares statuses. A host callback counts
// change notices in a shared atomic, and the closing reads check that rate and formats still hold
// their fixed bytes.
const AudioObjectPropertySelector kFormatSelectors[] = {code("sfmt"), code("pft ")};

struct SetRow {
    std::string name;
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    // The length matters as much as the content: 48000 sent as a 4-byte integer is refused for its
    // size.
    Bytes value;
    OSStatus status;
};

AudioStreamBasicDescription fixedFormat() {
    // The sizes agree with each other: 2 channels of 32 bits make 8 bytes per frame, and 1 frame
    // per packet makes 8 bytes per packet. Flags 9 is float (1) plus packed (8); leaving out 32
    // means interleaved.
    return {48000.0, code("lpcm"), 9, 8, 1, 8, 2, 32, 0};
}

// The fixed format with one field changed.
Bytes formatWith(const std::function<void(AudioStreamBasicDescription&)>& change) {
    // Each call starts from a fresh copy, so a change made for one row can't leak into another.
    AudioStreamBasicDescription format = fixedFormat();
    change(format);
    return bytesOf(format);
}

using Rows = std::vector<SetRow>;

// A wrong size and a wrong value have different statuses. The nextafter row rules out a tolerance
// in the comparison, and NaN catches a check built from less-than and greater-than, since both are
// false for it.
Rows sampleRateRows(AudioObjectID device) {
    const std::string on = " on " + std::to_string(device);
    const Bytes rate = f64(48000.0);
    return {
        {"48000" + on, device, code("nsrt"), rate, kAudioHardwareNoError},
        {"44100" + on, device, code("nsrt"), f64(44100.0), kAudioHardwareIllegalOperationError},
        {"just above 48000" + on, device, code("nsrt"), f64(std::nextafter(48000.0, 1e9)),
         kAudioHardwareIllegalOperationError},
        {"NaN" + on, device, code("nsrt"), f64(std::nan("")), kAudioHardwareIllegalOperationError},
        {"0" + on, device, code("nsrt"), f64(0.0), kAudioHardwareIllegalOperationError},
        {"4-byte rate" + on, device, code("nsrt"), u32(48000), kAudioHardwareBadPropertySizeError},
        {"16-byte rate" + on, device, code("nsrt"), rate + rate, kAudioHardwareBadPropertySizeError},
        {"no bytes" + on, device, code("nsrt"), {}, kAudioHardwareBadPropertySizeError},
        {"hidden" + on, device, code("hidn"), u32(0), kAudioHardwareUnsupportedOperationError},
        {"name" + on, device, code("lnam"), Bytes(8), kAudioHardwareUnsupportedOperationError},
        {"rates" + on, device, code("nsr#"), rate + rate, kAudioHardwareUnsupportedOperationError},
        {"stream format" + on, device, code("sfmt"), bytesOf(fixedFormat()),
         kAudioHardwareUnknownPropertyError},
    };
}

// Rate, format ID, flags, channels, bits and bytes per frame must match. Bytes per packet, frames
// per packet and the reserved field may differ and the request still succeeds, but the differing
// value must not be kept.
Rows formatRows(AudioObjectID stream, AudioObjectPropertySelector s) {
    using F = AudioStreamBasicDescription&;
    const std::string on = " " + describeCode(s) + " on " + std::to_string(stream);
    // 40 bytes long; the size rows cut it to 39 or extend it to 41, or to 56 with a rate range
    // appended.
    const Bytes format = bytesOf(fixedFormat());
    return {
        {"fixed format" + on, stream, s, format, kAudioHardwareNoError},
        {"44100 Hz" + on, stream, s, formatWith([](F f) { f.mSampleRate = 44100; }),
         kAudioDeviceUnsupportedFormatError},
        {"NaN rate" + on, stream, s, formatWith([](F f) { f.mSampleRate = std::nan(""); }),
         kAudioDeviceUnsupportedFormatError},
        {"not linear PCM" + on, stream, s, formatWith([](F f) { f.mFormatID = code("aac "); }),
         kAudioDeviceUnsupportedFormatError},
        {"not packed" + on, stream, s, formatWith([](F f) { f.mFormatFlags = 1; }),
         kAudioDeviceUnsupportedFormatError},
        {"non-interleaved" + on, stream, s, formatWith([](F f) { f.mFormatFlags = 9 | 32; }),
         kAudioDeviceUnsupportedFormatError},
        {"one channel" + on, stream, s,
         formatWith([](F f) { f.mChannelsPerFrame = 1, f.mBytesPerFrame = 4, f.mBytesPerPacket = 4; }),
         kAudioDeviceUnsupportedFormatError},
        {"16-bit integer" + on, stream, s,
         formatWith([](F f) {
             // Consistent in itself: signed integer (4) plus packed (8), with 2 channels of 2
             // bytes giving 4 bytes per frame.
             f.mFormatFlags = 4 | 8, f.mBitsPerChannel = 16, f.mBytesPerFrame = 4, f.mBytesPerPacket = 4;
         }),
         kAudioDeviceUnsupportedFormatError},
        {"16 bits only" + on, stream, s, formatWith([](F f) { f.mBitsPerChannel = 16; }),
         kAudioDeviceUnsupportedFormatError},
        {"bytes per frame only" + on, stream, s, formatWith([](F f) { f.mBytesPerFrame = 16; }),
         kAudioDeviceUnsupportedFormatError},
        {"bytes per packet" + on, stream, s, formatWith([](F f) { f.mBytesPerPacket = 16; }),
         kAudioHardwareNoError},
        {"frames per packet" + on, stream, s, formatWith([](F f) { f.mFramesPerPacket = 2; }),
         kAudioHardwareNoError},
        {"reserved" + on, stream, s, formatWith([](F f) { f.mReserved = 7; }),
         kAudioHardwareNoError},
        {"39 bytes" + on, stream, s, Bytes(format.begin(), format.end() - 1),
         kAudioHardwareBadPropertySizeError},
        {"41 bytes" + on, stream, s, format + Bytes(1), kAudioHardwareBadPropertySizeError},
        {"ranged size" + on, stream, s, format + f64(48000) + f64(48000),
         kAudioHardwareBadPropertySizeError},
        // Size is checked before content.
        {"39 bytes of nonsense" + on, stream, s, Bytes(39, 0xFF), kAudioHardwareBadPropertySizeError},
    };
}

// The rate and name selectors are unknown on a stream, although a device knows both; the others
// are known but can't be set.
Rows otherStreamRows(AudioObjectID stream) {
    const std::string on = " on " + std::to_string(stream);
    const Bytes format = bytesOf(fixedFormat());
    return {
        {"direction" + on, stream, code("sdir"), u32(1), kAudioHardwareUnsupportedOperationError},
        {"active" + on, stream, code("sact"), u32(1), kAudioHardwareUnsupportedOperationError},
        {"available formats" + on, stream, code("sfma"), format + f64(48000) + f64(48000),
         kAudioHardwareUnsupportedOperationError},
        {"owner" + on, stream, code("stdv"), u32(kMicrophone), kAudioHardwareUnsupportedOperationError},
        {"sample rate" + on, stream, code("nsrt"), f64(48000), kAudioHardwareUnknownPropertyError},
        {"name" + on, stream, code("lnam"), Bytes(8), kAudioHardwareUnknownPropertyError},
    };
}

// An object id that doesn't exist, 6, is expected to give the unknown-property status, not one
// about a bad object.
Rows plugInRows() {
    return {
        {"device list", kPlugIn, code("dev#"), u32s({kMicrophone, kFeed}), kAudioHardwareUnsupportedOperationError},
        {"uid to device", kPlugIn, code("uidd"), u32(kMicrophone), kAudioHardwareUnsupportedOperationError},
        {"class", kPlugIn, code("clas"), u32(0), kAudioHardwareUnsupportedOperationError},
        {"sample rate", kPlugIn, code("nsrt"), f64(48000), kAudioHardwareUnknownPropertyError},
        {"custom", kPlugIn, code("cust"), Bytes(), kAudioHardwareUnknownPropertyError},
        {"unknown object", 6, code("nsrt"), f64(48000), kAudioHardwareUnknownPropertyError},
    };
}

// At file scope because the callback is a plain function pointer with no context argument to carry
// a counter.
std::atomic<int> propertiesChanged{0};

OSStatus countPropertiesChanged(AudioServerPlugInHostRef, AudioObjectID, UInt32,
                                const AudioObjectPropertyAddress*) {
    ++propertiesChanged;
    return kAudioHardwareNoError;
}

TEST(SetPropertyDataTest, AcceptsOnlyTheFixedRateAndFormatAndChangesNothing) {
    DriverCopy copy;
    copy.initialize();
    AudioServerPlugInHostInterface host{};
    host.PropertiesChanged = countPropertiesChanged;
    // Must succeed before any request is sent: without this host in place, a count of zero would
    // prove nothing.
    ASSERT_EQ(copy.table().Initialize(copy.driver(), &host), kAudioHardwareNoError);
    PropertyCalls calls{copy};

    // Adds up to 110 rows: 6 here, 12 per device, and 17 per format selector plus 6 for each
    // stream. Three scopes make 330 requests.
    Rows rows = plugInRows();
    for (AudioObjectID device : {kMicrophone, kFeed}) {
        for (SetRow& row : sampleRateRows(device)) rows.push_back(row);
    }
    for (AudioObjectID stream : {kMicrophoneStream, kFeedStream}) {
        for (AudioObjectPropertySelector selector : kFormatSelectors) {
            for (SetRow& row : formatRows(stream, selector)) rows.push_back(row);
        }
        for (SetRow& row : otherStreamRows(stream)) rows.push_back(row);
    }
    for (const SetRow& row : rows) {
        for (AudioObjectPropertyScope scope : {kGlobal, kInput, kOutput}) {
            // The expected status is the same in every scope, and with element 5 rather than the
            // main one. EXPECT lets the remaining rows run after a mismatch.
            EXPECT_EQ(calls.set(row.object, at(row.selector, scope, 5), row.value), row.status)
                << row.name << " scope " << describeCode(scope);
        }
    }

    EXPECT_EQ(propertiesChanged.load(), 0);
    for (AudioObjectID device : {kMicrophone, kFeed}) {
        EXPECT_EQ(calls.data(device, at(code("nsrt")), 8).data, f64(48000.0)) << device;
    }
    for (AudioObjectID stream : {kMicrophoneStream, kFeedStream}) {
        for (AudioObjectPropertySelector selector : kFormatSelectors) {
            // Compares whole structures, ignored fields included. The last accepted row for each
            // selector had mReserved at 7, so a driver that stored accepted requests would show it
            // here.
            EXPECT_EQ(calls.data(stream, at(selector), 40).data, bytesOf(fixedFormat()))
                << stream << " " << describeCode(selector);
        }
    }
}

}  // namespace
}  // namespace qvtest
