// The SHA-256 digest of a file's bytes, by the platform's own library
// (CommonCrypto on the Mac, OpenSSL's libcrypto elsewhere).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace SystemServices {

// 64 lower-case hexadecimal digits, as shasum and sha256sum print them; none
// when the file cannot be opened or read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& file);

}  // namespace SystemServices
