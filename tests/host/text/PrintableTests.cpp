// The one cleaning of outside text for the terminal: every way text can act
// on a terminal instead of being shown becomes an escape; the rest stays.
#include <gtest/gtest.h>

#include <string>

#include "text/Printable.h"

namespace {

TEST(Printable, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain ASCII", "Virtual Microphone 2", "Virtual Microphone 2"},
        {"UTF-8 letters and emoji", "Mikrofon \xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xa4", "Mikrofon \xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xa4"},
        {"line ends and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 controls", "\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "\\u0080\\u0085\\u009b\\u009f"},
        {"bidirectional override and isolates", "abc\xe2\x80\xae" "def\xe2\x81\xa6\xe2\x81\xa9", "abc\\u202edef\\u2066\\u2069"},
        {"bidirectional marks and embeddings", "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xd8\x9c", "\\u200e\\u200f\\u202a\\u061c"},
        {"zero-width and invisible characters, which make two names look alike",
         "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d" "b\xe2\x81\xa0\xe2\x81\xa4" "c\xef\xbb\xbf\xc2\xad" "d",
         "a\\u200b\\u200c\\u200db\\u2060\\u2064c\\ufeff\\u00add"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
        {"bytes that are not UTF-8", "\xff\xc0\xaf\xed\xa0\x80", "\\xff\\xc0\\xaf\\xed\\xa0\\x80"},
        {"a sequence cut short at the end", "ok\xe2\x80", "ok\\xe2\\x80"},
        {"U+00A0 and U+00FF are letters, not controls", "\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
        {"a backslash stays", "C:\\path", "C:\\path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(halhost::printable(c.text), c.shown);
        // Cleaning twice reads as cleaning once, so a message may be cleaned
        // where it is made and again where it is printed.
        EXPECT_EQ(halhost::printable(c.shown), c.shown);
    }
}

}  // namespace
