// How text enters the privileged shell command and the AppleScript statement
// that carries it. Pure.
#pragma once

#include <string>

namespace Driver {

// How a path enters a shell command: inside apostrophes, each apostrophe
// written as '\'' so that the shell takes every character literally.
std::string quoted(const std::string& path);

// How a command enters an AppleScript string literal: backslashes doubled
// first, then a backslash before each double quote.
std::string scriptLiteral(const std::string& command);

// The AppleScript statement that runs the command with administrator rights.
std::string privilegedScript(const std::string& command);

}  // namespace Driver
