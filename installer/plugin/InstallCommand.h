// The shell command lines of the privileged install and removal. Pure.
#pragma once

#include <string>

namespace Driver {

// Where the privileged command keeps a bundle on its way in or out: a new
// folder beside the destination's folder (so on the same volume, where a
// rename moves a whole tree at once and never copies), named by the given
// UUID. Beside, not inside: the audio server never sees it.
std::string temporaryFolderFor(const std::string& destinationPath, const std::string& uuid);

// The command line that replaces the destination by a copy of the source
// whole or not at all, and then ends the audio server. The copy is made,
// given to root:wheel and made readable by everyone but writable by root
// alone in the temporary folder, which the command creates and removes;
// only a complete copy is renamed into place, after the old bundle was
// renamed aside. Any failure puts the old bundle back, removes what the
// command made and leaves the audio server running.
std::string installCommand(const std::string& sourcePath, const std::string& destinationPath,
                           const std::string& temporaryPath);

// The command line that renames the installed bundle out of the HAL folder
// into the temporary folder's place, removes it there, and ends the audio
// server.
std::string uninstallCommand(const std::string& installedPath, const std::string& temporaryPath);

}  // namespace Driver
