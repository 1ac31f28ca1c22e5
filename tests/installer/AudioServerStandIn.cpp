#include "AudioServerStandIn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qvtest {
namespace {

const std::string kStarted = "supervisor: started ";
const std::string kAsProcess = " as process ";
const std::string kDevice = "device \"";
const std::string kReady = "ready: process ";
const std::string kCannotLoad = "cannot load ";

pid_t pidAfter(const std::string& line, size_t at) { return static_cast<pid_t>(std::stol(line.substr(at))); }

}  // namespace

AudioServerStandIn::AudioServerStandIn() : logFile_(dir_.path() / "audio-server.log") {
    std::vector<std::string> arguments = {"/bin/bash", QV_AUDIO_SERVER_SUPERVISOR, QV_COREAUDIOD, "serve",
                                          "--verbose"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&supervisor_, argv[0], &actions, nullptr, argv.data(), environ) != 0) supervisor_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (supervisor_ == 0) ADD_FAILURE() << "cannot start the audio server's supervisor";
}

AudioServerStandIn::~AudioServerStandIn() {
    if (supervisor_ == 0) return;
    kill(supervisor_, SIGTERM);
    int status = 0;
    while (waitpid(supervisor_, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the supervisor did not end cleanly:\n" << log();
}

std::string AudioServerStandIn::log() const { return readFile(logFile_); }

AudioServerStandIn::Status AudioServerStandIn::current() const {
    // The log holds, for each start: the supervisor's line with the process
    // id, the server's device lines and failures, then its ready line.
    Status starting;
    Status ready;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kStarted, 0) == 0) {
            const auto at = line.rfind(kAsProcess);
            if (at != std::string::npos) starting = Status{pidAfter(line, at + kAsProcess.size()), {}, {}};
        } else if (line.rfind(kDevice, 0) == 0) {
            const auto end = line.find("\": ", kDevice.size());
            if (end != std::string::npos) starting.devices.push_back(line.substr(kDevice.size(), end - kDevice.size()));
        } else if (line.rfind(kCannotLoad, 0) == 0) {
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
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace qvtest
