// Calling the five property operations of a driver copy the way a careful
// client would check them: every buffer has guard bytes after it and the
// size written starts as a marker, so a test sees exactly what the driver
// wrote and that it wrote nothing more.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <string>
#include <vector>

#include "DriverCopy.h"
#include "DriverFacts.h"

namespace qvtest {

// 'abcd' for a four-char code, the number otherwise.
std::string describeCode(UInt32 value);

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
