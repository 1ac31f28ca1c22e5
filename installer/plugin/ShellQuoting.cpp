#include "plugin/ShellQuoting.h"

namespace Driver {

std::string quoted(const std::string& path) {
    std::string result = "'";
    for (const char c : path) {
        // An apostrophe cannot stand inside apostrophes: close the quoted
        // text, add an escaped apostrophe, open it again.
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    result += '\'';
    return result;
}

std::string scriptLiteral(const std::string& command) {
    // Doubling every backslash before escaping the double quotes leaves the
    // backslashes that the escaping adds single.
    std::string doubled;
    for (const char c : command) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    std::string result;
    for (const char c : doubled) {
        if (c == '"') result += '\\';
        result += c;
    }
    return result;
}

std::string privilegedScript(const std::string& command) {
    return "do shell script \"" + scriptLiteral(command) + "\" with administrator privileges";
}

}  // namespace Driver
