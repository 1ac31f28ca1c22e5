#include "system/ShellScriptStatement.h"

#include <string_view>

namespace SystemServices {

std::optional<std::string> shellCommandOfStatement(const std::string& source) {
    constexpr std::string_view prefix = "do shell script \"";
    constexpr std::string_view suffix = "\" with administrator privileges";
    std::string_view text = source;
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());

    std::string command;
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') break;  // the literal's end
        if (c != '\\') {
            command += c;
            continue;
        }
        if (++at == text.size()) return std::nullopt;
        const char escaped = text[at];
        // AppleScript knows more escapes, but the installer only ever writes
        // these two; anything else is not what it sent.
        if (escaped != '\\' && escaped != '"') return std::nullopt;
        command += escaped;
    }
    if (text.substr(at) != suffix) return std::nullopt;
    return command;
}

}  // namespace SystemServices
