// Reading a property list file, in any form the platform accepts (XML or
// binary).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace SystemServices {

// The top-level entries of a property list whose top level is a dictionary,
// keeping only those whose value is a string. No value when the file is
// missing, unreadable, not a property list or not a dictionary at the top.
std::optional<std::map<std::string, std::string>> readDictionaryStrings(
    const std::filesystem::path& file);

}  // namespace SystemServices
