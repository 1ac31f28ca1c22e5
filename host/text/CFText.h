// CoreFoundation strings to and from UTF-8.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace halhost {

// The text of a string; nothing when the reference is null, not a string or
// not convertible.
std::optional<std::string> textOf(CFTypeRef string);

// textOf, with an empty text for anything that has none.
inline std::string toUtf8(CFTypeRef string) { return textOf(string).value_or(std::string()); }

// A new string (the caller releases it); null for text that is not UTF-8.
CFStringRef createString(const std::string& text);

}  // namespace halhost
