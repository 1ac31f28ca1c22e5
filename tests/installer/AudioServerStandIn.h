// Keeps the stand-in coreaudiod running inside the install tests' namespace
// as launchd keeps the audio server: started at once, and started again
// whenever it dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace qvtest {

class AudioServerStandIn {
public:
    struct Status {
        pid_t pid = 0;
        std::vector<std::string> devices;
        std::vector<std::string> failures;
    };

    AudioServerStandIn();
    // Ends the server for good.
    ~AudioServerStandIn();
    AudioServerStandIn(const AudioServerStandIn&) = delete;
    AudioServerStandIn& operator=(const AudioServerStandIn&) = delete;

    // Waits until a server other than the one with process id `previous` has
    // started and reported what it loaded; fails the test after a timeout.
    Status waitForServerOtherThan(pid_t previous);
    // What the running server reported.
    Status current() const;
    bool isAlive(pid_t pid) const;

private:
    void supervise();

    TempDir dir_;
    std::filesystem::path statusFile_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    pid_t running_ = 0;
    std::thread supervisor_;
};

}  // namespace qvtest
