/*
 * Starts programs for the tests with chosen output, environment and signal state, and reduces the
 * way they end to one number. Blocking runs and background programs share the same path: spawn
 * sends output to files in a temporary directory unless told otherwise, and waitFor collects the
 * child. A background program keeps its process ID until it is waited for, and its destructor
 * kills it if that has not happened. Functions can also run in a forked child, which ends in the
 * same waitFor.
 */
#include "Program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace qvtest {
namespace {

// Needs at least one argument, the program, which is searched for in PATH. The returned child must
// be passed to waitFor once.
pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& out,
            const std::filesystem::path& err, const ProgramOutput& output, const ProgramSettings& settings) {
    // posix_spawnp wants pointers to mutable text, so these copies must stay unchanged until it
    // returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopies = settings.environment;
    std::vector<char*> envp;
    for (auto& entry : environmentCopies) envp.push_back(entry.data());
    // Inherited entries follow the settings' own and duplicates stay, so a lookup that stops at
    // the first match finds the setting.
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output.descriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output.descriptor, STDOUT_FILENO);
    } else if (output.file) {
        // Without O_CREAT the file must already exist, or the start fails.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.file->c_str(), O_WRONLY, 0);
    } else {
        // A log shared with the error output, and with whatever the program
        // starts in turn, is appended to so that no writer overwrites another.
        const int append = settings.errors == ProgramErrors::withOutput ? O_APPEND : 0;
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | append,
                                         0600);
    }
    switch (settings.errors) {
        case ProgramErrors::collected:
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case ProgramErrors::withOutput:
            // File actions run in the order added, so standard output already points to its final
            // place when it is duplicated here.
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
            break;
        case ProgramErrors::shown:
            break;
    }
    // Every signal at its default and none blocked, as a terminal's shell
    // starts a program: a test run from a background job (which ignores
    // SIGINT) or a harness that ignores SIGPIPE must not pass that on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + arguments[0]);
    return child;
}

// An exit with 3 gives 3, while death by SIGKILL (9) gives 137, as shells report it. A wait
// interrupted by a signal is resumed.
int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const ProgramOutput& output,
                      const ProgramSettings& settings) {
    TempDir dir;
    ProgramRun run;
    run.status = waitFor(spawn(arguments, dir.path() / "out", dir.path() / "err", output, settings));
    run.out = readFile(dir.path() / "out");
    run.err = readFile(dir.path() / "err");
    return run;
}

// The paths come from dir_, so the class must declare it before pid_.
RunningProgram::RunningProgram(const std::vector<std::string>& arguments, const ProgramOutput& output,
                               const ProgramSettings& settings)
    : pid_(spawn(arguments, dir_.path() / "out", dir_.path() / "err", output, settings)) {}

RunningProgram::~RunningProgram() {
    // Zero marks a child already waited for. The test matters, since kill with process ID 0 would
    // signal the caller's whole process group.
    if (pid_ != 0) signalAndWait(SIGKILL);
}

// Searches the whole output so far every 10 ms, so text written before the call counts too. A
// program that ends without writing it still costs the full timeout.
bool RunningProgram::waitForOutput(const std::string& text, std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (out().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int RunningProgram::signalAndWait(int signal) {
    kill(pid_, signal);
    return wait();
}

int RunningProgram::wait() {
    const int status = waitFor(pid_);
    pid_ = 0;
    return status;
}

// The parent learns only the status, of which eight bits survive: a body returning 256 looks like
// 0. An exception ends in SIGABRT (6), giving 134.
int runInChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "cannot start a child process");
    if (child == 0) {
        // The child must never return into the test runner, which would go
        // on running the remaining tests a second time.
        try {
            // _exit skips the exit handlers and stream buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(body());
        } catch (...) {
            std::abort();
        }
    }
    return waitFor(child);
}

}  // namespace qvtest
