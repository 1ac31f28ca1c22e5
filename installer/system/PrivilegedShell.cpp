/*
 * Runs a command line through /bin/sh with root rights and reports how it went. runShellAsRoot
 * starts the shell, collects its error output to the end and only then its exit status.
 * scriptErrorOf turns that ShellOutcome into an error or none, looking at a failed start before
 * anything else.
 */
#include "system/PrivilegedShell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace SystemServices {
namespace {

// pkexec's exit status when the user dismissed its authentication dialog.
constexpr int kPkexecDismissed = 126;
// The number the stand-in gives when the shell could not be started at all.
constexpr long long kStartFailedError = -1;

std::string withoutTrailingNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

ShellOutcome runShellAsRoot(const std::string& command) {
    ShellOutcome outcome;
    outcome.throughPkexec = geteuid() != 0;
    std::vector<std::string> arguments;
    if (outcome.throughPkexec) arguments.push_back("/usr/bin/pkexec");
    arguments.insert(arguments.end(), {"/bin/sh", "-c", command});
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, so they are taken only once that vector
    // is complete, and it must not change before the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    // Close-on-exec keeps both pipe ends out of the started program; the duplicate made on its
    // standard error does not carry the flag and stays open.
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        outcome.startFailure = std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawnError = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would never see the end of the
    // output.
    close(errorPipe[1]);
    // posix_spawn returns its error number, so errno is not consulted here.
    if (spawnError != 0) {
        close(errorPipe[0]);
        outcome.startFailure = std::strerror(spawnError);
        return outcome;
    }

    char buffer[4096];
    // Reading comes before waitpid: a command that fills the pipe would otherwise block on writing
    // and never end.
    for (;;) {
        const ssize_t got = read(errorPipe[0], buffer, sizeof buffer);
        if (got > 0) {
            outcome.errorOutput.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(errorPipe[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.startFailure = std::strerror(errno);
            return outcome;
        }
    }
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

std::optional<ScriptError> scriptErrorOf(const ShellOutcome& outcome) {
    if (outcome.startFailure) {
        return scriptError(kStartFailedError, "The shell could not be started: " + *outcome.startFailure);
    }
    // A run ended by a signal has no exit status, and an empty optional is not equal to 0, so it
    // goes on to the signal case.
    if (outcome.exitStatus == 0) return std::nullopt;
    // As root without pkexec, 126 is the shell's own status and is reported like any other.
    if (outcome.throughPkexec && outcome.exitStatus == kPkexecDismissed) {
        return scriptError(kUserCanceledError, "User canceled.");
    }
    const std::string output = withoutTrailingNewline(outcome.errorOutput);
    if (outcome.signal) {
        // Follows the shell's convention: signal 9 gives 137.
        return scriptError(128 + *outcome.signal,
                         output.empty() ? "The command was ended by signal " +
                                              std::to_string(*outcome.signal) + "."
                                        : output);
    }
    const int status = outcome.exitStatus.value_or(-1);
    return scriptError(status, output.empty() ? "The command exited with status " +
                                                  std::to_string(status) + "."
                                            : output);
}

}  // namespace SystemServices
