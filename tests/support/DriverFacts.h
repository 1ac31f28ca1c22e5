// What the tests and the fuzzers know of the driver's fixed shape, written
// down once and on purpose apart from the driver's own headers, so that a
// change there shows as a failing check here: the object IDs, the ring's
// length, four-char codes, scopes and the bytes property values travel as.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include "PlugInFacts.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qvtest {

constexpr AudioObjectID kPlugIn = 1;
constexpr AudioObjectID kMicrophone = 2;
constexpr AudioObjectID kMicrophoneStream = 3;
constexpr AudioObjectID kFeed = 4;
constexpr AudioObjectID kFeedStream = 5;

// The ring's length in frames; a write may hold at most this many.
constexpr int64_t kRingFrames = 65536;

// The devices' one nominal rate, frames per second.
constexpr double kSampleRate = 48000;

// The UIDs' tails after the build's prefix.
constexpr const char* kMicrophoneUIDSuffix = ".virtualmicrophone";
constexpr const char* kFeedUIDSuffix = ".virtualmicrophone.feed";
constexpr const char* kModelUIDSuffix = ".virtualmicrophone.model";

// The microphone's name when its Info.plist names none, or an empty one.
constexpr const char* kDefaultMicrophoneName = "Virtual Microphone";

// What the plug-in promises its clients is what these tests know of it.
static_assert(kRingFrames == qvfacts::kRingFrames);
static_assert(kSampleRate == qvfacts::kSampleRate);
static_assert(qvfacts::kChannels == 2);
static_assert(std::string_view(kMicrophoneUIDSuffix) == QV_MICROPHONE_UID_SUFFIX);
static_assert(std::string_view(kFeedUIDSuffix) == QV_FEED_UID_SUFFIX);
static_assert(std::string_view(kModelUIDSuffix) == QV_MODEL_UID_SUFFIX);
static_assert(std::string_view(kDefaultMicrophoneName) == QV_DEFAULT_MICROPHONE_NAME);
static_assert(!qvfacts::usesConfiguredMicrophoneName(0) && qvfacts::usesConfiguredMicrophoneName(1));

// 'abcd': the bytes a, b, c and d, most significant first.
constexpr UInt32 code(const char (&c)[5]) {
    return (UInt32(UInt8(c[0])) << 24) | (UInt32(UInt8(c[1])) << 16) | (UInt32(UInt8(c[2])) << 8) |
           UInt32(UInt8(c[3]));
}

constexpr AudioObjectPropertyScope kGlobal = code("glob");
constexpr AudioObjectPropertyScope kInput = code("inpt");
constexpr AudioObjectPropertyScope kOutput = code("outp");
constexpr AudioObjectPropertyScope kPlayThrough = code("ptru");

using Bytes = std::vector<UInt8>;

template <class T>
Bytes bytesOf(const T& value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline Bytes u32(UInt32 value) { return bytesOf(value); }
inline Bytes f32(Float32 value) { return bytesOf(value); }
inline Bytes f64(Float64 value) { return bytesOf(value); }

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes u32s(std::initializer_list<UInt32> values) {
    Bytes bytes;
    for (UInt32 value : values) bytes = bytes + u32(value);
    return bytes;
}

}  // namespace qvtest
