// The platform's script runner: executes AppleScript source and hands back
// the error dictionary of a failed run. On a Mac this is NSAppleScript, which
// shows the administrator prompt itself; elsewhere a stand-in accepts the one
// statement form the installer sends and runs its shell command for real.
#pragma once

#include <optional>
#include <string>

namespace Platform {

// What the installer reads of the platform's error dictionary. An entry of
// another type than the one named here counts as absent.
struct ScriptError {
    // NSAppleScriptErrorNumber, when it holds an integer.
    std::optional<long long> number;
    // NSAppleScriptErrorMessage, when it holds a string.
    std::optional<std::string> message;
    // The dictionary's textual description.
    std::string description;

    bool operator==(const ScriptError&) const = default;
};

// Runs the script on the calling thread and blocks until it has ended, the
// administrator prompt included. No value means the script succeeded.
std::optional<ScriptError> executeScript(const std::string& source);

}  // namespace Platform
