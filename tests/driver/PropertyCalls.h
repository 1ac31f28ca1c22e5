// Calling the five property operations of a driver copy the way a careful
// client would check them: every buffer has guard bytes after it and the
// size written starts as a marker, so a test sees exactly what the driver
// wrote and that it wrote nothing more.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <string>
#include <vector>

#include "DriverCopy.h"

namespace qvtest {

constexpr UInt32 code(const char (&c)[5]) {
    return (UInt32(UInt8(c[0])) << 24) | (UInt32(UInt8(c[1])) << 16) | (UInt32(UInt8(c[2])) << 8) |
           UInt32(UInt8(c[3]));
}

// 'abcd' for a four-char code, the number otherwise.
std::string describeCode(UInt32 value);

using Bytes = std::vector<UInt8>;
Bytes u32(UInt32 value);
Bytes u32s(std::initializer_list<UInt32> values);
Bytes f32(Float32 value);
Bytes f64(Float64 value);
Bytes operator+(Bytes a, const Bytes& b);

constexpr AudioObjectPropertyScope kGlobal = code("glob");
constexpr AudioObjectPropertyScope kInput = code("inpt");
constexpr AudioObjectPropertyScope kOutput = code("outp");
constexpr AudioObjectPropertyScope kPlayThrough = code("ptru");

inline AudioObjectPropertyAddress at(AudioObjectPropertySelector selector,
                                     AudioObjectPropertyScope scope = kGlobal,
                                     AudioObjectPropertyElement element = 0) {
    return {selector, scope, element};
}

// What the size written holds before a call; still there means untouched.
constexpr UInt32 kUntouchedSize = 0xDEADBEEF;
// Every byte of a buffer and of its guard starts as this.
constexpr UInt8 kGuardByte = 0xA5;
constexpr size_t kGuardLength = 16;

struct DataResult {
    OSStatus status;
    UInt32 sizeWritten;
    // The first sizeWritten bytes of the buffer (none when untouched).
    Bytes data;
    // No byte from the size written (0 when untouched) to the end of the
    // guard changed.
    bool nothingBeyondSize;
};

class PropertyCalls {
public:
    explicit PropertyCalls(DriverCopy& copy) : copy_(copy) {}

    Boolean has(AudioObjectID object, const AudioObjectPropertyAddress& address) const;
    OSStatus settable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                      Boolean* out) const;
    OSStatus dataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                      UInt32* out, UInt32 qualifierSize = 0, const void* qualifier = nullptr) const;
    DataResult data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                    UInt32 bufferSize, UInt32 qualifierSize = 0,
                    const void* qualifier = nullptr) const;
    OSStatus set(AudioObjectID object, const AudioObjectPropertyAddress& address,
                 const Bytes& value) const;

    // A string answer; the caller owns what 'lnam' hands out.
    CFStringRef string(AudioObjectID object, AudioObjectPropertySelector selector) const;

    AudioServerPlugInDriverRef driver() const { return copy_.driver(); }
    AudioServerPlugInDriverInterface& table() const { return copy_.table(); }

private:
    DriverCopy& copy_;
};

// A reference as the bytes a property answer holds it in.
CFStringRef stringIn(const Bytes& data);

}  // namespace qvtest
