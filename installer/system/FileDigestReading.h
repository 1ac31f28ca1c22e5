// Reading a file in blocks for a digest, shared by both platforms' files.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace SystemServices {

// Calls update(bytes, count) for each block of the file; false when the file
// cannot be opened or a read fails.
template <typename Update>
bool readBlocks(const std::filesystem::path& file, Update update) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return false;
    std::array<unsigned char, 64 * 1024> block{};
    bool ok = true;
    while (true) {
        const size_t count = std::fread(block.data(), 1, block.size(), stream);
        if (count > 0) update(block.data(), count);
        if (count < block.size()) {
            ok = std::ferror(stream) == 0;
            break;
        }
    }
    std::fclose(stream);
    return ok;
}

template <size_t N>
std::string hexDigits(const unsigned char (&digest)[N]) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

}  // namespace SystemServices
