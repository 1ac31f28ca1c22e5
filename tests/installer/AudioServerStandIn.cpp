#include "AudioServerStandIn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

extern char** environ;

namespace qvtest {

AudioServerStandIn::AudioServerStandIn() : statusFile_(dir_.path() / "coreaudiod.status") {
    supervisor_ = std::thread([this] { supervise(); });
}

AudioServerStandIn::~AudioServerStandIn() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        if (running_ != 0) kill(running_, SIGKILL);
    }
    supervisor_.join();
}

void AudioServerStandIn::supervise() {
    for (;;) {
        pid_t child = 0;
        {
            // Starting under the lock: the destructor then either sees the new
            // process and ends it, or the loop sees stopping_ and starts none.
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            std::string program = QV_COREAUDIOD_STAND_IN;
            std::string status = statusFile_.string();
            char* argv[] = {program.data(), status.data(), nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            if (posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) != 0) child = 0;
            posix_spawn_file_actions_destroy(&actions);
            running_ = child;
        }
        if (child == 0) return;
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        {
            const std::lock_guard lock(mutex_);
            running_ = 0;
        }
        // launchd, too, waits a moment before starting a server that died.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

AudioServerStandIn::Status AudioServerStandIn::current() const {
    Status status;
    std::istringstream lines(readFile(statusFile_));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pid ", 0) == 0) status.pid = static_cast<pid_t>(std::stol(line.substr(4)));
        if (line.rfind("device ", 0) == 0) status.devices.push_back(line.substr(7));
        if (line.rfind("failed ", 0) == 0) status.failures.push_back(line.substr(7));
    }
    return status;
}

AudioServerStandIn::Status AudioServerStandIn::waitForServerOtherThan(pid_t previous) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = current();
        if (status.pid != 0 && status.pid != previous) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no audio server other than " << previous << " reported within a minute";
    return {};
}

bool AudioServerStandIn::isAlive(pid_t pid) const {
    const std::lock_guard lock(mutex_);
    return pid != 0 && running_ == pid && kill(pid, 0) == 0;
}

}  // namespace qvtest
