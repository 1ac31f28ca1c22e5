/*
 * Renders a 32-bit code as four characters, or as hexadecimal if a byte is not printable ASCII.
 */
#include "text/FourCharCode.h"

#include <cstdio>

namespace halhost {

std::string fourCharCode(UInt32 code, bool quoted) {
    const std::string quote = quoted ? "'" : "";
    std::string text = quote;
    // Highest byte first: 0x6C6E616D reads 'lnam'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (byte < 0x20 || byte > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            // Drops the quote and characters gathered so far.
            return hex;
        }
        text += static_cast<char>(byte);
    }
    return text + quote;
}

}  // namespace halhost
