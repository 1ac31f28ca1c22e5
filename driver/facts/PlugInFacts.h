// What the plug-in promises its clients, said once: the plug-in builds on
// these values, and the host and the benchmarks that drive it rely on them.
// Plain C++ with no platform header, so that any client can include it. The
// tests keep their own copy on purpose (tests/support/DriverFacts.h), tied to
// this one by static_asserts, so that a change here is a deliberate change of
// the promise.
#pragma once

#include <cstddef>
#include <cstdint>

// The devices' UIDs are the build's vendor prefix (QV_UID_PREFIX) followed by
// these. Macros, as CFSTR takes nothing but a string literal.
#define QV_MICROPHONE_UID_SUFFIX ".virtualmicrophone"
#define QV_FEED_UID_SUFFIX ".virtualmicrophone.feed"
#define QV_MODEL_UID_SUFFIX ".virtualmicrophone.model"

// The microphone's name when its bundle names none (see
// usesConfiguredMicrophoneName). A macro for the same reason.
#define QV_DEFAULT_MICROPHONE_NAME "Virtual Microphone"

namespace qvfacts {

// The ring's length: the frame of sample time t lies at ring position
// t mod kRingFrames, and a frame is overwritten by the one a ring's length
// later. A power of two, so a position is the low bits of a sample time.
inline constexpr std::int64_t kRingFrames = 65536;
static_assert((kRingFrames & (kRingFrames - 1)) == 0);

// The one format of both devices: this rate, this many interleaved channels
// of 32-bit float.
inline constexpr double kSampleRate = 48000.0;
inline constexpr std::uint32_t kChannels = 2;

// Whether a "QVMicrophoneName" string of this many characters names the
// microphone; otherwise it is QV_DEFAULT_MICROPHONE_NAME, as when the key is
// missing or holds no string. The plug-in names its device by this rule and
// the installer's window names the microphone by it, so the window never
// tells the user to choose a name the audio server does not show.
inline constexpr bool usesConfiguredMicrophoneName(std::size_t characters) { return characters > 0; }

}  // namespace qvfacts
