// Reads one fixed-size property value the way the audio server does: the
// size first, then the data with that size. What the IO engine needs before
// a device starts; the inventory has its own, fuller reader.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace halhost {

// A four-char code as text, for messages.
std::string fourCharText(UInt32 code);

// Reads the raw bytes of a property; throws std::runtime_error naming the
// selector and the status when the object does not answer.
std::vector<unsigned char> readPropertyBytes(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                             AudioObjectPropertySelector selector,
                                             AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                             UInt32 qualifierSize = 0, const void* qualifier = nullptr);

template <typename T>
T readScalarProperty(AudioServerPlugInDriverRef driver, AudioObjectID object, AudioObjectPropertySelector selector,
                     AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    const auto bytes = readPropertyBytes(driver, object, selector, scope);
    if (bytes.size() != sizeof(T)) {
        throw std::runtime_error("property '" + fourCharText(selector) + "' of object " + std::to_string(object) +
                                 " has " + std::to_string(bytes.size()) + " bytes, not " +
                                 std::to_string(sizeof(T)));
    }
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// An object-ID list property (streams, devices); empty when the object
// answers none under this scope.
std::vector<AudioObjectID> readObjectList(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                          AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);

}  // namespace halhost
