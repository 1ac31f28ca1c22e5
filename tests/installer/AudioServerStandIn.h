// The audio server of the install tests: the host's "halhost serve" under
// the name coreaudiod, kept running by the project's supervisor script as
// launchd keeps the audio server on a Mac (started at once, and started
// again whenever it dies, "killall -9 coreaudiod" included).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Program.h"

namespace qvtest {

class AudioServerStandIn {
public:
    // What one server process reported once it was ready.
    struct Status {
        pid_t pid = 0;
        // The names of the devices it loaded, in the order it listed them.
        std::vector<std::string> devices;
        // The bundles it could not load, one line each.
        std::vector<std::string> failures;
    };

    AudioServerStandIn();
    // Ends the supervisor, which ends the server.
    ~AudioServerStandIn();
    AudioServerStandIn(const AudioServerStandIn&) = delete;
    AudioServerStandIn& operator=(const AudioServerStandIn&) = delete;

    // Waits until a server other than the one with process id `previous` has
    // started and reported ready; fails the test after a timeout.
    Status waitForServerOtherThan(pid_t previous);
    // The last server that reported ready.
    Status current() const;
    // The process runs (a dead one not yet collected by the supervisor does
    // not count).
    bool isAlive(pid_t pid) const;
    // Everything the supervisor and the servers printed, for messages.
    std::string log() const;

private:
    // Empty when it could not be started.
    std::unique_ptr<RunningProgram> supervisor_;
};

}  // namespace qvtest
