/*
 * Forwards property calls to the driver copy's function table, with 0 as the client process, and
 * turns the raw results into values a test can compare. The read call does the checking: it offers
 * the driver a buffer with guard bytes past the stated size, then splits it into the bytes the
 * driver claims and the rest. String reads build on it and hand the reference over as it came,
 * neither retained nor released here.
 */
#include "PropertyCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qvtest {

// Reads the bytes from the highest down, so 0x676F696E gives 'goin'. One unprintable byte turns
// the whole value into decimal: 6 starts with a zero byte and gives 6.
std::string describeCode(UInt32 value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((value >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) return std::to_string(value);
        text += c;
    }
    return "'" + text + "'";
}

CFStringRef stringIn(const Bytes& data) {
    CFStringRef string = nullptr;
    // Any size but that of one reference gives null, which covers failed and empty answers.
    if (data.size() == sizeof string) std::memcpy(&string, data.data(), sizeof string);
    return string;
}

Boolean PropertyCalls::has(AudioObjectID object, const AudioObjectPropertyAddress& address) const {
    return table().HasProperty(driver(), object, 0, &address);
}

OSStatus PropertyCalls::settable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 Boolean* out) const {
    return table().IsPropertySettable(driver(), object, 0, &address, out);
}

OSStatus PropertyCalls::dataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32* out, UInt32 qualifierSize, const void* qualifier) const {
    return table().GetPropertyDataSize(driver(), object, 0, &address, qualifierSize, qualifier, out);
}

DataResult PropertyCalls::data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               UInt32 bufferSize, UInt32 qualifierSize,
                               const void* qualifier) const {
    // The driver is told bufferSize only, so the last 16 bytes must survive every call.
    Bytes buffer(bufferSize + kGuardLength, kGuardByte);
    UInt32 sizeWritten = kUntouchedSize;
    DataResult result{};
    result.status = table().GetPropertyData(driver(), object, 0, &address, qualifierSize, qualifier,
                                            bufferSize, &sizeWritten, buffer.data());
    result.sizeWritten = sizeWritten;
    // The marker counts as nothing written, and a claim larger than the buffer is cut to it, which
    // keeps the ranges below in bounds.
    const size_t written = sizeWritten == kUntouchedSize ? 0 : std::min<size_t>(sizeWritten, buffer.size());
    result.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
    result.nothingBeyondSize = std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(written),
                                           buffer.end(), [](UInt8 b) { return b == kGuardByte; });
    return result;
}

OSStatus PropertyCalls::set(AudioObjectID object, const AudioObjectPropertyAddress& address,
                            const Bytes& value) const {
    // A copy the driver cannot alias with anything else; the size is the
    // value's own.
    Bytes copy = value;
    copy.push_back(0);  // keeps data() non-null for an empty value
    return table().SetPropertyData(driver(), object, 0, &address, 0, nullptr,
                                   static_cast<UInt32>(value.size()), copy.data());
}

CFStringRef PropertyCalls::string(AudioObjectID object, AudioObjectPropertySelector selector) const {
    // A failed status is reported but does not stop the test; the caller then gets null if nothing
    // was written.
    const DataResult result = data(object, at(selector), sizeof(CFStringRef));
    EXPECT_EQ(result.status, kAudioHardwareNoError);
    return stringIn(result.data);
}

}  // namespace qvtest
