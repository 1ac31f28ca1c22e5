// The subcommands of halhost, each registered on the application by its own
// file, and what they share: the --hal option and the way a command fails.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/PlugInLoader.h"

namespace halhost {

// Where the audio server looks for plug-ins on a Mac.
inline const char* const kDefaultHalDirectory = "/Library/Audio/Plug-Ins/HAL";

// A failure of the command as a whole: main prints it as one line on
// standard error and ends with a non-zero status.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds --hal DIR to a subcommand.
void addHalOption(CLI::App& command, std::string& halDirectory);

// The loaded plug-ins of the directory; bundles that fail are reported on
// standard error one line each. Throws CommandFailure when the directory is
// missing or unreadable, or when no plug-in loads.
std::vector<LoadedPlugIn> loadPlugInsOrFail(const std::filesystem::path& halDirectory);

void addListCommand(CLI::App& app);
void addServeCommand(CLI::App& app);
void addLoopCommand(CLI::App& app);

}  // namespace halhost
