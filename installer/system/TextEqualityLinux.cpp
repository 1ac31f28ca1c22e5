/*
 * Compares two UTF-8 texts through ICU's canonical decomposition (NFD), so that é as one code
 * point equals e followed by a combining acute accent.
 */
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "system/TextEquality.h"

namespace SystemServices {

bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString decomposedA =
        nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    const icu::UnicodeString decomposedB =
        nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    // Both calls share one status, so an error in either makes the texts unequal.
    return U_SUCCESS(status) && decomposedA == decomposedB;
}

}  // namespace SystemServices
