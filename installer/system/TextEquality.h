// Text comparison as the platform's string type does it.
#pragma once

#include <string>

namespace SystemServices {

// True when the two UTF-8 texts are canonically equivalent (the same
// characters, whatever their composed or decomposed form).
bool canonicallyEqual(const std::string& a, const std::string& b);

}  // namespace SystemServices
