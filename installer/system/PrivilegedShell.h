// Running a shell command with root rights off the Mac: through pkexec, which
// asks for authentication as the platform's prompt would, or directly when
// the process already runs as root.
#pragma once

#include <optional>
#include <string>

#include "system/ScriptRunner.h"

namespace SystemServices {

struct ShellOutcome {
    bool throughPkexec = false;
    // Set when the program ended normally.
    std::optional<int> exitStatus;
    // Set when a signal ended it.
    std::optional<int> signal;
    std::string errorOutput;
    // Set when the program could not be started at all.
    std::optional<std::string> startFailure;
};

// Runs /bin/sh -c command, blocking until it has ended; standard input and
// output are /dev/null, the error output is collected.
ShellOutcome runShellAsRoot(const std::string& command);

// The report the platform's script runner gives for such a run: none on
// success; error number -128 for a dismissed authentication; otherwise the
// exit status as number and the error output as message, or a sentence with
// the status when the command wrote nothing.
std::optional<ScriptError> scriptErrorOf(const ShellOutcome& outcome);

}  // namespace SystemServices
