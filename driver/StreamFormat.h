// The one format of both streams and of the ring's frames: linear PCM,
// interleaved 32-bit float, at the rate and channel count the plug-in
// promises its clients (PlugInFacts.h).
#pragma once

#include "PlugInFacts.h"
#include "Platform.h"

namespace qv {

constexpr Float64 kSampleRate = qvfacts::kSampleRate;
constexpr UInt32 kChannelCount = qvfacts::kChannels;
constexpr UInt32 kBytesPerFrame = kChannelCount * sizeof(Float32);

constexpr AudioStreamBasicDescription streamFormat = {
    kSampleRate,
    kAudioFormatLinearPCM,
    kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
    kBytesPerFrame,  // bytes per packet
    1,               // frames per packet
    kBytesPerFrame,
    kChannelCount,
    32,  // bits per channel
    0,
};
static_assert(streamFormat.mFormatFlags == 9);

}  // namespace qv
