// Starts programs for the tests as a user does, collecting what they print,
// and runs test code in a child process of its own. The one way the tests
// start a process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"

namespace qvtest {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Where the program's standard output goes instead of being collected.
struct ProgramOutput {
    // A file opened for writing (for example /dev/full).
    std::optional<std::filesystem::path> file;
    // An open descriptor of the caller's (for example a pipe's end, or
    // STDOUT_FILENO for the test's own log), given to the program as it is.
    int descriptor = -1;
};

// Where the program's error output goes.
enum class ProgramErrors {
    // A file of its own (ProgramRun::err, RunningProgram::err).
    collected,
    // Wherever standard output goes, in the order written: one log of both,
    // appended to by every process that inherits it.
    withOutput,
    // The test's own error output, so that it shows in the test's log.
    shown,
};

struct ProgramSettings {
    ProgramErrors errors = ProgramErrors::collected;
    // "NAME=value" entries put before the test's own environment, so that
    // they win over the test's values.
    std::vector<std::string> environment;
};

// Starts the program found as a shell would (a name without a slash is looked
// up in PATH), with every signal at its default and none blocked; a program
// that cannot be started throws std::system_error with the reason.
ProgramRun runProgram(const std::vector<std::string>& arguments, const ProgramOutput& output = {},
                      const ProgramSettings& settings = {});

// A program left running, its output going to files; killed when the object
// goes, unless it was waited for.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments, const ProgramOutput& output = {},
                            const ProgramSettings& settings = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const { return readFile(dir_.path() / "out"); }
    std::string err() const { return readFile(dir_.path() / "err"); }
    // Waits until standard output holds `text`; false after the timeout.
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(60)) const;
    // Sends the signal and waits for the end: the exit status, or 128 + signal.
    int signalAndWait(int signal);
    // Waits for the end without a signal.
    int wait();

private:
    TempDir dir_;
    pid_t pid_ = 0;
};

// Runs `body` in a forked child, so that code which may hang, crash or change
// the process's identity does so away from the test; the child ends with the
// status `body` returns (an exception escaping it aborts the child). Gives
// the exit status, or 128 + signal.
int runInChild(const std::function<int()>& body);

}  // namespace qvtest
