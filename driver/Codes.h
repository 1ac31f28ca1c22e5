// The driver's fixed numbers: its object IDs, its own four-char codes and the
// helper that makes them. Status codes and property selectors are the
// platform's named constants.
#pragma once

#include "Platform.h"

namespace qv {

// 'abcd' is the 32-bit value whose bytes, most significant first, are the
// ASCII codes of a, b, c and d.
constexpr UInt32 fourCharCode(const char (&code)[5]) {
    return (UInt32(UInt8(code[0])) << 24) | (UInt32(UInt8(code[1])) << 16) |
           (UInt32(UInt8(code[2])) << 8) | UInt32(UInt8(code[3]));
}
static_assert(fourCharCode("!obj") == 0x216F626A);

// The objects the driver publishes. They are fixed: nothing is created or
// destroyed while the driver runs.
enum ObjectID : AudioObjectID {
    PlugInObject = kAudioObjectPlugInObject,  // 1
    MicrophoneDevice = 2,
    MicrophoneStream = 3,
    FeedDevice = 4,
    FeedStream = 5,
};

constexpr bool isDevice(AudioObjectID object) {
    return object == MicrophoneDevice || object == FeedDevice;
}

// Both devices run on one clock, so they share one clock domain.
constexpr UInt32 kClockDomain = fourCharCode("QVqv");

}  // namespace qv
