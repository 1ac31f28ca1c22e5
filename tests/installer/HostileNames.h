// Names that a shell would take apart or run if they were not quoted: each
// would create the canary file if any part of it were executed.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

constexpr const char* kCanary = "QV_CANARY";

struct HostileName {
    std::string what;
    std::string text;
};

inline std::vector<HostileName> hostileNames() {
    return {
        {"blanks", "Quorvia  Microphone .driver"},
        {"apostrophes", "'A'B''.driver"},
        {"double quotes", "Say \"hi\" \".driver"},
        {"backslashes", "back\\slash\\\\ \\'.driver"},
        {"command substitution", "$(touch QV_CANARY).driver"},
        {"back quotes", "`touch QV_CANARY`.driver"},
        {"variables and globs", "$HOME ${PATH} * ?.driver"},
        {"semicolon", "x; touch QV_CANARY; y.driver"},
        {"new lines", "line\ntouch QV_CANARY\n.driver"},
        {"non-ASCII letters", "Mikrofon Größe ñ 麦克风.driver"},
        {"all at once", "'It''s \"$(touch QV_CANARY)\" `touch QV_CANARY`; touch QV_CANARY\n\\\" \\' é.driver"},
    };
}

}  // namespace qvtest
