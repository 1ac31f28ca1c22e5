// The subcommands of halhost, each registered on the application by its own
// file.
#pragma once

#include <CLI/CLI.hpp>

namespace halhost {

void addListCommand(CLI::App& app);
void addServeCommand(CLI::App& app);
void addLoopCommand(CLI::App& app);

}  // namespace halhost
