// The one AppleScript statement the stand-in script runner understands:
//   do shell script "<literal>" with administrator privileges
// where the literal escapes backslashes and double quotes with a backslash.
#pragma once

#include <optional>
#include <string>

namespace SystemServices {

// The shell command the statement carries, its literal decoded; no value for
// any other source text, or a literal with another escape or an unescaped
// double quote.
std::optional<std::string> shellCommandOfStatement(const std::string& source);

}  // namespace SystemServices
