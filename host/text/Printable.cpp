#include "text/Printable.h"

#include <cstdio>

#include "Utf8.h"

namespace halhost {
namespace {

// Code points beyond ASCII that a terminal acts on instead of showing, or
// shows as nothing at all, so that two names that look the same differ.
bool isInvisibleControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F)        // C1 controls, NEL among them
           || c == 0x00AD                  // soft hyphen
           || c == 0x061C                  // Arabic letter mark
           || (c >= 0x200B && c <= 0x200D) // zero-width space, non-joiner and joiner
           || c == 0x200E || c == 0x200F   // left-to-right and right-to-left marks
           || c == 0x2028 || c == 0x2029   // line and paragraph separators
           || (c >= 0x202A && c <= 0x202E) // embeddings, pop and overrides
           || (c >= 0x2060 && c <= 0x2064) // word joiner and invisible operators
           || (c >= 0x2066 && c <= 0x2069) // isolates
           || c == 0xFEFF;                 // zero-width no-break space (byte-order mark)
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    char escape[16];
    for (size_t at = 0; at < text.size();) {
        const qvutf8::Decoded decoded = qvutf8::decodeAt(text, at);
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
