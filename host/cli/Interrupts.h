// The signals that would end halhost loop, caught while it runs so that the
// run ends early and cleans up instead: no recording is half put in place,
// and no temporary file is left beside OUT (sound/OutputFile.h).
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace halhost {

// Catches every catchable signal whose default is to end the process
// (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, PIPE, ...) for its lifetime,
// except those the process was started with ignored. The first one is only
// noted; a second one of the same run, the user insisting,
// removes the temporary file and ends the process as the signal would.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // The first signal caught, or 0.
    int received() const;

private:
    std::vector<std::pair<int, struct sigaction>> previous_;
};

// "SIGHUP" for SIGHUP.
std::string signalName(int signal);

}  // namespace halhost
