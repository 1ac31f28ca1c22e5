// Hand-made binary property lists, for readers that must survive shapes no
// writer would produce: deep nesting, shared references, cycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// `value` in `size` bytes, most significant first, as binary plists store
// their integers, references and offsets.
inline std::string bigEndian(uint64_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// A binary plist of the given raw objects, object 0 at the top. References
// and offsets are four bytes wide.
inline std::string binaryPlistOf(const std::vector<std::string>& objects) {
    std::string data = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        table += bigEndian(data.size(), 4);
        data += object;
    }
    const uint64_t tableOffset = data.size();
    return data + table + std::string(6, '\0') + "\x04\x04" + bigEndian(objects.size(), 8) +
           bigEndian(0, 8) + bigEndian(tableOffset, 8);
}

}  // namespace qvtest
