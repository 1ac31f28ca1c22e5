/*
 * Computes a file's SHA-256 with OpenSSL, fed block by block from readBlocks, and gives no digest
 * if any step fails.
 */
#include <openssl/evp.h>

#include <memory>

#include "system/FileDigest.h"
#include "system/FileDigestReading.h"

namespace SystemServices {

std::optional<std::string> sha256OfFile(const std::filesystem::path& file) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    bool updated = true;
    const bool read = readBlocks(file, [&](const unsigned char* bytes, size_t count) {
        // After one failed update the remaining blocks are still read but no longer hashed.
        updated = updated && EVP_DigestUpdate(context.get(), bytes, count) == 1;
    });
    unsigned char digest[32];
    unsigned int length = 0;
    // The length must be 32, because hexDigits turns the whole array into 64 digits.
    if (!read || !updated || EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != sizeof digest) {
        return std::nullopt;
    }
    return hexDigits(digest);
}

}  // namespace SystemServices
