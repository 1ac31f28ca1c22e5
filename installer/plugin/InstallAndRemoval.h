// The privileged install and removal of the driver bundle: one command each,
// run with administrator rights after the platform's prompt.
#pragma once

#include <string>

#include "plugin/Context.h"

namespace Driver {

// Runs the command with administrator rights, after the platform's prompt.
// Throws Failure::canceled() when the prompt is dismissed and
// Failure::message(...) when the script fails.
void runPrivileged(const std::string& command, const Context& context = Context::system());

// Copies the carried bundle to a fresh staging directory and installs it from
// there with one privileged command, replacing an installed copy. Throws
// Failure, or the platform's file error when staging fails (a StagingError,
// which is a std::filesystem::filesystem_error; errorDescription gives the
// user's sentence for it). The staging directory is gone when this returns,
// whatever the outcome.
void install(const Context& context = Context::system());

// Removes the installed copy, if any, with one privileged command and ends the
// audio server; does nothing, without a prompt, when nothing is installed.
// Throws Failure.
void uninstall(const Context& context = Context::system());

}  // namespace Driver
