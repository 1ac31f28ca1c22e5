#include "text/Printable.h"

#include <cstdio>

namespace halhost {
namespace {

// The code point of the valid UTF-8 sequence at text[at], and its length;
// a length of 0 for anything else (a stray or truncated byte, an overlong
// form, a surrogate, a value beyond U+10FFFF).
struct Decoded {
    char32_t value = 0;
    size_t length = 0;
};

Decoded decode(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    size_t trailing = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3, value = lead & 0x07, smallest = 0x10000;
    } else {
        return {};
    }
    if (text.size() - at <= trailing) return {};
    for (size_t i = 1; i <= trailing; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, trailing + 1};
}

// Code points beyond ASCII that a terminal acts on instead of showing.
bool isInvisibleControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F)        // C1 controls, NEL among them
           || c == 0x061C                  // Arabic letter mark
           || c == 0x200E || c == 0x200F   // left-to-right and right-to-left marks
           || c == 0x2028 || c == 0x2029   // line and paragraph separators
           || (c >= 0x202A && c <= 0x202E) // embeddings, pop and overrides
           || (c >= 0x2066 && c <= 0x2069);// isolates
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    char escape[16];
    for (size_t at = 0; at < text.size();) {
        const Decoded decoded = decode(text, at);
        if (decoded.length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at]));
            shown += escape;
            ++at;
            continue;
        }
        const char32_t c = decoded.value;
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
            shown += escape;
        } else if (isInvisibleControl(c)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            shown += escape;
        } else {
            shown.append(text.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    return shown;
}

}  // namespace halhost
