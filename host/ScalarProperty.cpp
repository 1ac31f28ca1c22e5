/*
 * Fetches property values from a plug-in's objects: readPropertyBytes makes the size call and then
 * the data call, readObjectList recasts its bytes as IDs, and fourCharText words the selector and
 * status when a read fails.
 */
#include "ScalarProperty.h"

#include <algorithm>

namespace halhost {

// Goes from the top byte down, so 0x676C6F62 gives "glob"; a byte outside printable ASCII becomes
// '?', which keeps the text at four characters.
std::string fourCharText(UInt32 code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::vector<unsigned char> readPropertyBytes(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                             AudioObjectPropertySelector selector, AudioObjectPropertyScope scope,
                                             UInt32 qualifierSize, const void* qualifier) {
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    UInt32 size = 0;
    OSStatus status = (*driver)->GetPropertyDataSize(driver, object, 0, &address, qualifierSize, qualifier, &size);
    if (status == kAudioHardwareNoError) {
        // Never a null buffer, even for an empty answer: the plug-in refuses
        // a null data pointer whatever the size.
        std::vector<unsigned char> bytes(std::max<UInt32>(size, 1));
        // Preset, so a driver that succeeds without setting it counts as having filled the whole
        // size.
        UInt32 used = size;
        status = (*driver)->GetPropertyData(driver, object, 0, &address, qualifierSize, qualifier, size, &used,
                                            bytes.data());
        if (status == kAudioHardwareNoError && used <= size) {
            // Drops the unused tail: size 8 with used 4 leaves 4 bytes, and an empty answer loses
            // its one spare byte.
            bytes.resize(used);
            return bytes;
        }
    }
    throw std::runtime_error("object " + std::to_string(object) + " does not answer property '" +
                             fourCharText(selector) + "' (" + fourCharText(static_cast<UInt32>(status)) + ")");
}

std::vector<AudioObjectID> readObjectList(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                          AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    const auto bytes = readPropertyBytes(driver, object, selector, scope);
    // Division rounds down: 10 bytes give two 4-byte IDs.
    std::vector<AudioObjectID> ids(bytes.size() / sizeof(AudioObjectID));
    // An empty vector's data() may be null, which memcpy must not get.
    if (!ids.empty()) std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(AudioObjectID));
    return ids;
}

}  // namespace halhost
