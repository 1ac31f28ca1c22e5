// Runs the halhost program as a user does, collecting what it prints. The
// one way the host's tests start a program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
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
    // An open descriptor of the caller's (for example a pipe's end), given
    // to the program as it is.
    int descriptor = -1;
};

ProgramRun runProgram(const std::vector<std::string>& arguments, const ProgramOutput& output = {});

// A program left running, its output going to files.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments, const ProgramOutput& output = {});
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

}  // namespace qvtest
