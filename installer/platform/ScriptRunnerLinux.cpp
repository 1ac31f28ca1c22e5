/*
 * Runs the shell command held in the one accepted AppleScript statement form and reports its
 * outcome as a script error; any other source gets a syntax error before anything is run.
 */
#include "PrivilegedShell.h"
#include "ScriptRunner.h"
#include "ShellScriptStatement.h"

namespace Platform {
namespace {

// AppleScript's number for a source it cannot compile.
constexpr long long kSyntaxError = -2741;

}  // namespace

std::optional<ScriptError> executeScript(const std::string& source) {
    const auto command = shellCommandOfStatement(source);
    if (!command) {
        const std::string message =
            "Only do shell script \"…\" with administrator privileges can be run here.";
        // The description repeats the message and number above in the style of a printed error
        // dictionary.
        return ScriptError{kSyntaxError, message,
                           "{NSAppleScriptErrorMessage = \"" + message +
                               "\"; NSAppleScriptErrorNumber = " + std::to_string(kSyntaxError) + ";}"};
    }
    return scriptErrorOf(runShellAsRoot(*command));
}

}  // namespace Platform
