// The installer's view of the driver bundle: where the carried and the
// installed copy are, which versions they hold, and the privileged install
// and removal. Nothing here caches: every call reads the file system afresh,
// so a version read right after an install reflects the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Context.h"
#include "Failure.h"
#include "Version.h"

namespace Driver {

using URL = std::filesystem::path;

// "/Library/Audio/Plug-Ins/HAL", made once on first use. The directory need
// not exist.
const URL& halDirectory();

// The first resource with the extension "driver" at the top level of the
// installer's resources, or none. Never throws.
std::optional<URL> carriedURL(const Context& context = Context::system());

// The carried bundle's name inside the HAL directory, when anything (a
// directory or a file) exists there; none when nothing is carried. Never
// throws.
std::optional<URL> installedURL(const Context& context = Context::system());

// The entry of the bundle's directory name directly inside the directory:
// the bundle's last path component, taken as the platform takes it (trailing
// separators and "." components ignored). None when the bundle's path has no
// such component (it is empty, the root, or ends in ".."): the result is
// never the directory itself nor anything outside it. Pure.
std::optional<URL> namesakeIn(const URL& directory, const URL& bundle);

// The version in the bundle's Contents/Info.plist, or none when the bundle is
// none, or the Info.plist is missing, unreadable, not a dictionary, or lacks
// either version key as a string. Never throws.
std::optional<Version> readVersion(const std::optional<URL>& bundle);

// How a path enters a shell command: inside apostrophes, each apostrophe
// written as '\'' so that the shell takes every character literally.
std::string quoted(const std::string& path);

// How a command enters an AppleScript string literal: backslashes doubled
// first, then a backslash before each double quote.
std::string scriptLiteral(const std::string& command);

// The AppleScript statement that runs the command with administrator rights.
std::string privilegedScript(const std::string& command);

// The command line that makes the destination's parent, replaces the
// destination by a copy of the source, gives it to root:wheel and ends the
// audio server. Pure.
std::string installCommand(const std::string& sourcePath, const std::string& destinationPath);

// The command line that removes the installed bundle and ends the audio
// server. Pure.
std::string uninstallCommand(const std::string& installedPath);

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
