// The shell command lines of the privileged install and removal. Pure.
#pragma once

#include <string>

namespace Driver {

// The command line that makes the destination's parent, replaces the
// destination by a copy of the source, gives it to root:wheel with modes
// every user can read and only root can write, and ends the audio server.
std::string installCommand(const std::string& sourcePath, const std::string& destinationPath);

// The command line that removes the installed bundle and ends the audio
// server.
std::string uninstallCommand(const std::string& installedPath);

}  // namespace Driver
