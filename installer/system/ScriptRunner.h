// The platform's script runner: executes AppleScript source and hands back
// the error dictionary of a failed run. On a Mac this is NSAppleScript, which
// shows the administrator prompt itself; elsewhere a stand-in accepts the one
// statement form the installer sends and runs its shell command for real.
#pragma once

#include <optional>
#include <string>

namespace SystemServices {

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

// The platform's error number for a run the user canceled at the
// administrator prompt.
constexpr long long kUserCanceledError = -128;

// An error with the entries given, its description written as the platform
// prints such a dictionary.
inline ScriptError scriptError(std::optional<long long> number, std::optional<std::string> message) {
    std::string text = "{";
    if (message) text += "NSAppleScriptErrorMessage = \"" + *message + "\"; ";
    if (number) text += "NSAppleScriptErrorNumber = " + std::to_string(*number) + ";";
    if (text.back() == ' ') text.pop_back();
    return ScriptError{number, std::move(message), text + "}"};
}

// Runs the script and blocks the calling thread until it has ended, the
// administrator prompt included. No value means the script succeeded. It runs
// on the calling thread, unless the application chose the main thread (see
// runScriptsOnMainThread).
std::optional<ScriptError> executeScript(const std::string& source);

// On a Mac, from now on a script is run on the main thread, the only one
// NSAppleScript may be used from: called from another thread, executeScript
// waits for the main thread to run it, so the main thread must not itself be
// waiting for the caller, and the window can neither repaint nor close until
// the script has ended. Called once by the application's main before its
// event loop starts, which is what runs the main thread's queue: without an
// event loop a script sent there would wait for ever, so the tests and
// qv-install keep the calling thread. Elsewhere it changes nothing: the
// stand-in runner may be used from any thread.
void runScriptsOnMainThread();

// What both runners report, running nothing, for source text they cannot make
// a script of: text that is not valid UTF-8 (the platform's string of it is
// nil), text holding a NUL character (which would cut the script short), or
// a script the platform refuses to make. Without this a nil script would
// "run" with no error at all, and the install would count as done.
inline ScriptError unusableSourceError() {
    return scriptError(std::nullopt, "The command could not be prepared to run with administrator privileges.");
}

}  // namespace SystemServices
