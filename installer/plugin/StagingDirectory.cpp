/*
 * Gives an install a folder that lasts as long as its object. The constructor makes it under a
 * random name, copyIn fills it and the destructor deletes it, so a path from copyIn is good only
 * while the object lives. A failure to create or copy is rethrown as a StagingError that names the
 * step.
 */
#include "plugin/StagingDirectory.h"

#include <array>
#include <cstdio>
#include <random>
#include <system_error>

namespace Driver {

std::string newUUIDString() {
    // random_device draws from the system's random source on every call, so
    // two installers started at the same moment do not share a name.
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<unsigned char>(source() & 0xFF);
    // The low four bits stay random: 0xAB becomes 0x4B, so the third group starts with 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

StagingDirectory::StagingDirectory(const std::filesystem::path& temporaryDirectory)
    : path_(temporaryDirectory / newUUIDString()) {
    try {
        std::filesystem::create_directories(path_);
    } catch (const std::filesystem::filesystem_error& error) {
        throw StagingError(StagingError::Step::createFolder, temporaryDirectory.string(), error);
    }
}

std::filesystem::path StagingDirectory::copyIn(const std::filesystem::path& bundle,
                                               const std::filesystem::path& name) const {
    const std::filesystem::path staged = path_ / name;
    try {
        // Without an overwrite option, a file already present under the same name makes the copy
        // fail instead of being replaced.
        std::filesystem::copy(bundle, staged,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
    } catch (const std::filesystem::filesystem_error& error) {
        throw StagingError(StagingError::Step::copyBundle, name.string(), error);
    }
    return staged;
}

StagingDirectory::~StagingDirectory() {
    // The overload taking an error code is used because an exception leaving a destructor would
    // end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace Driver
