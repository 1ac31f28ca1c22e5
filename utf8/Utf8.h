// Strict UTF-8, decoded one sequence at a time: no overlong forms, no
// surrogates, nothing above U+10FFFF. Header-only, with no platform
// dependency, so that the host (built on the Mac too) and the property-list
// reader of the stand-ins (built off the Mac) judge text by the same rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvutf8 {

// A code point and the length of its sequence; a length of 0 means the bytes
// at that place are no valid sequence (a stray or truncated byte, an overlong
// form, a surrogate, a value beyond U+10FFFF).
struct Decoded {
    char32_t value = 0;
    std::size_t length = 0;
};

// The sequence that starts at text[at]; at must be less than text.size().
constexpr Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t trailing = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3, value = lead & 0x07, smallest = 0x10000;
    } else {
        return {};  // a stray continuation byte, or a lead never used
    }
    if (text.size() - at <= trailing) return {};
    for (std::size_t i = 1; i <= trailing; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, trailing + 1};
}

constexpr bool isValid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeAt(text, at);
        if (decoded.length == 0) return false;
        at += decoded.length;
    }
    return true;
}

// The rule's edges, checked where the header is compiled.
static_assert(isValid("") && isValid("A\xC3\xA9\xE2\x80\x9C\xF0\x9F\x8E\xA4"));
static_assert(!isValid("\xC0\x80") && !isValid("\xE0\x9F\xBF") && !isValid("\xED\xA0\x80"));
static_assert(!isValid("\xF4\x90\x80\x80") && !isValid("\x80") && !isValid("\xC3"));
static_assert(decodeAt("\xF4\x8F\xBF\xBF", 0).value == 0x10FFFF && decodeAt("\xF4\x8F\xBF\xBF", 0).length == 4);

}  // namespace qvutf8
