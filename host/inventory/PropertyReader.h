// Reads a plug-in object's properties as a client of the audio server does:
// GetPropertyDataSize, then GetPropertyData with exactly that size. Every
// read keeps the status the plug-in answered, so that a property that fails
// can be shown as its error rather than skipped.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <cstddef>
#include <string>
#include <vector>

namespace halhost {

template <typename T>
struct PropertyValue {
    // kAudioHardwareNoError, the plug-in's error, or '!siz' when the data
    // it gave do not have the property's shape.
    OSStatus status = kAudioHardwareNoError;
    T value{};
    bool ok() const { return status == kAudioHardwareNoError; }
};

class PropertyReader {
public:
    PropertyReader(AudioServerPlugInDriverRef driver, AudioObjectID object) : driver_(driver), object_(object) {}

    AudioObjectID object() const { return object_; }

    // The raw data, after the size the plug-in announces.
    PropertyValue<std::vector<std::byte>> bytes(AudioObjectPropertySelector selector,
                                                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                                const void* qualifier = nullptr, UInt32 qualifierSize = 0) const;

    PropertyValue<UInt32> uint32(AudioObjectPropertySelector selector,
                                 AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    PropertyValue<Float64> float64(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    // A CFString answer as UTF-8; the reference the plug-in hands out is
    // released, as its caller owns it.
    PropertyValue<std::string> string(AudioObjectPropertySelector selector,
                                      AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    PropertyValue<std::vector<AudioObjectID>> objectList(
        AudioObjectPropertySelector selector, AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    PropertyValue<AudioStreamBasicDescription> format(AudioObjectPropertySelector selector) const;
    PropertyValue<std::vector<AudioStreamRangedDescription>> rangedFormats(
        AudioObjectPropertySelector selector) const;
    PropertyValue<std::vector<AudioValueRange>> valueRanges(
        AudioObjectPropertySelector selector, AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;

private:
    template <typename T>
    PropertyValue<T> scalar(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) const;
    template <typename T>
    PropertyValue<std::vector<T>> list(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) const;

    AudioServerPlugInDriverRef driver_;
    AudioObjectID object_;
};

}  // namespace halhost
