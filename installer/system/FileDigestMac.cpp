/*
 * Computes a file's SHA-256 with CommonCrypto, fed block by block from readBlocks.
 */
#include <CommonCrypto/CommonDigest.h>

#include "system/FileDigest.h"
#include "system/FileDigestReading.h"

namespace SystemServices {

std::optional<std::string> sha256OfFile(const std::filesystem::path& file) {
    CC_SHA256_CTX context;
    CC_SHA256_Init(&context);
    const bool read = readBlocks(file, [&](const unsigned char* bytes, size_t count) {
        // A block is at most 64 KiB, well within CC_LONG.
        CC_SHA256_Update(&context, bytes, static_cast<CC_LONG>(count));
    });
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    // Finishes the context even after a failed read; the digest of the partial data is then
    // dropped by the check below.
    CC_SHA256_Final(digest, &context);
    if (!read) return std::nullopt;
    return hexDigits(digest);
}

}  // namespace SystemServices
