#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <string>

#include "system/PrivilegedShell.h"
#include "system/ScriptRunner.h"
#include "system/ShellScriptStatement.h"

namespace SystemServices {
namespace {

// AppleScript's number for a source it cannot compile.
constexpr long long kSyntaxError = -2741;

// Strict UTF-8, as the platform's string type reads it: no overlong forms,
// no surrogates, nothing above U+10FFFF; and no NUL, which the platform's
// runner could not pass on whole.
bool isScriptText(const std::string& source) {
    if (source.find('\0') != std::string::npos) return false;
    if (source.size() > static_cast<size_t>(INT32_MAX)) return false;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Measures only (no target): an ill-formed sequence is reported as such,
    // a well-formed text as the buffer being too small.
    u_strFromUTF8(nullptr, 0, &length, source.data(), static_cast<int32_t>(source.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

}  // namespace

std::optional<ScriptError> executeScript(const std::string& source) {
    if (!isScriptText(source)) return unusableSourceError();
    const auto command = shellCommandOfStatement(source);
    if (!command) {
        const std::string message =
            "Only do shell script \"…\" with administrator privileges can be run here.";
        return ScriptError{kSyntaxError, message,
                           "{NSAppleScriptErrorMessage = \"" + message +
                               "\"; NSAppleScriptErrorNumber = " + std::to_string(kSyntaxError) + ";}"};
    }
    return scriptErrorOf(runShellAsRoot(*command));
}

void runScriptsOnMainThread() {}

}  // namespace SystemServices
