// Runs the halhost program as a user does, collecting what it prints.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace qvtest {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

ProgramRun runProgram(const std::vector<std::string>& arguments);

// A program left running, its output going to files.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments);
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

private:
    TempDir dir_;
    pid_t pid_ = 0;
};

}  // namespace qvtest
