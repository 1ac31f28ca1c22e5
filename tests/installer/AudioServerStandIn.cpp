/*
 * Runs the supervisor script under bash and learns about its servers only from the text they
 * print. No parsed state is kept: current() reads the whole log again on each call and folds it
 * into one Status, and waitForServerOtherThan() polls that until another process id shows up. A
 * failed start leaves the supervisor pointer empty, which log() and the destructor check for.
 */
#include "AudioServerStandIn.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace qvtest {
namespace {

// These must match the printed lines exactly. A line with other wording is skipped without an
// error, and the wait then runs into its timeout.
const std::string kStarted = "supervisor: started ";
const std::string kAsProcess = " as process ";
const std::string kDevice = "device \"";
const std::string kReady = "ready: process ";
const std::string kCannotLoad = "cannot load ";

// Text after the digits is ignored, but std::stol throws if no number begins at `at`.
pid_t pidAfter(const std::string& line, size_t at) { return static_cast<pid_t>(std::stol(line.substr(at))); }

}  // namespace

AudioServerStandIn::AudioServerStandIn() {
    try {
        // The supervisor announces each start on its error output and the
        // server lists its devices on standard output: one log keeps them in
        // order.
        supervisor_ = std::make_unique<RunningProgram>(
            std::vector<std::string>{"/bin/bash", QV_AUDIO_SERVER_SUPERVISOR, QV_COREAUDIOD, "serve", "--verbose"},
            ProgramOutput{}, ProgramSettings{ProgramErrors::withOutput, {}});
    } catch (const std::system_error&) {
        ADD_FAILURE() << "cannot start the audio server's supervisor";
    }
}

AudioServerStandIn::~AudioServerStandIn() {
    if (!supervisor_) return;
    const int status = supervisor_->signalAndWait(SIGTERM);
    EXPECT_EQ(status, 0) << "the supervisor did not end cleanly:\n" << log();
}

std::string AudioServerStandIn::log() const { return supervisor_ ? supervisor_->out() : std::string(); }

AudioServerStandIn::Status AudioServerStandIn::current() const {
    // The log holds, for each start: the supervisor's line with the process
    // id, the server's device lines and failures, then its ready line.
    Status starting;
    Status ready;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kStarted, 0) == 0) {
            // A start line replaces the whole Status, so devices and failures of an earlier server
            // are not carried over.
            const auto at = line.rfind(kAsProcess);
            if (at != std::string::npos) starting = Status{pidAfter(line, at + kAsProcess.size()), {}, {}};
        } else if (line.rfind(kDevice, 0) == 0) {
            // For a line beginning `device "Mic": `, the prefix is 8 long and the closing quote is
            // at 11, so 3 characters are taken.
            const auto end = line.find("\": ", kDevice.size());
            if (end != std::string::npos) starting.devices.push_back(line.substr(kDevice.size(), end - kDevice.size()));
        } else if (line.rfind(kCannotLoad, 0) == 0) {
            // A ready line counts only for the latest start; a late one from an earlier process is
            // ignored.
            starting.failures.push_back(line);
        } else if (line.rfind(kReady, 0) == 0 && pidAfter(line, kReady.size()) == starting.pid) {
            ready = starting;
        }
    }
    return ready;
}

AudioServerStandIn::Status AudioServerStandIn::waitForServerOtherThan(pid_t previous) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = current();
        // Process id 0 means nothing is ready yet, so passing 0 as `previous` accepts the first
        // ready server.
        if (status.pid != 0 && status.pid != previous) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no audio server other than " << previous << " was ready within a minute:\n" << log();
    return {};
}

bool AudioServerStandIn::isAlive(pid_t pid) const {
    if (pid == 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "<pid> (<name>) <state> …": a zombie has ended already.
    const auto close = text.rfind(')');
    // The name may itself contain parentheses, hence the last one: in "41 (a)b) Z" it is at 7 and
    // the state at 9. A process that is gone gives empty text and so false.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace qvtest
