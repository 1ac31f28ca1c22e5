// The named temporary file that file systems without unnamed files get: the
// run's interrupt catcher and the file's own cleanup leave nothing behind,
// whichever catchable signal ends the process. Each case runs in a child
// process, as the signal ends it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "cli/Interrupts.h"
#include "sound/OutputFile.h"
#include "text/Printable.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts a child that holds a named temporary file for OUT under the catcher
// until a signal is caught (insisting: never gives up by itself), then ends
// as the loop does, the file's destructor cleaning up. Answers the child's
// status: its exit status, or 128 + the signal that ended it.
int signalChild(const fs::path& out, const std::vector<int>& signals, bool insisting, std::vector<std::string>& during) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        const halhost::InterruptCatcher catcher;
        int caught = 0;
        {
            halhost::OutputFile file(out, halhost::TemporaryFile::named);
            if (write(file.descriptor(), "half", 4) != 4 || write(ready[1], "r", 1) != 1) _exit(10);
            while (catcher.received() == 0 || insisting) usleep(1000);
            caught = catcher.received();
        }
        _exit(caught == signals.front() ? 0 : 11);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started) during = namesIn(out.parent_path());
    for (const int signal : signals) {
        kill(child, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFile, NamedTemporaryFileGoesWithAnySignal) {
    struct Case {
        std::vector<int> signals;
        bool insisting;
        int status;
    };
    const Case cases[] = {
        // Caught: the run ends and cleans up by itself.
        {{SIGHUP}, false, 0},
        {{SIGINT}, false, 0},
        {{SIGTERM}, false, 0},
        {{SIGUSR1}, false, 0},
        {{SIGUSR2}, false, 0},
        {{SIGALRM}, false, 0},
        {{SIGPIPE}, false, 0},
        {{SIGQUIT}, false, 0},
        // A run that does not end soon enough: the second signal removes the
        // file from the handler and ends the process as the signal would.
        {{SIGINT, SIGINT}, true, 128 + SIGINT},
        {{SIGHUP, SIGTERM}, true, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signals.back()));
        qvtest::TempDir dir;
        const fs::path out = dir.path() / "out.wav";
        qvtest::writeFile(out, "old");
        std::vector<std::string> during;
        EXPECT_EQ(signalChild(out, c.signals, c.insisting, during), c.status);
        ASSERT_EQ(during.size(), 2u) << "the named temporary file beside OUT";
        EXPECT_EQ(during[0].rfind(".out.wav.partial-", 0), 0u) << during[0];
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.wav"});
        EXPECT_EQ(qvtest::readFile(out), "old");
    }
}

// Both kinds of temporary file replace OUT whole on commit, keep its mode,
// and fit beside a name of the longest length the file system takes.
TEST(OutputFile, CommitReplacesOutKeepingItsModeWithAnyNameLength) {
    for (const auto temporary : {halhost::TemporaryFile::unnamedWherePossible, halhost::TemporaryFile::named}) {
        for (const size_t length : {size_t{1}, size_t{255}}) {
            qvtest::TempDir dir;
            const fs::path out = dir.path() / std::string(length, 'o');
            qvtest::writeFile(out, "old");
            fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
            {
                halhost::OutputFile file(out, temporary);
                ASSERT_EQ(write(file.descriptor(), "new", 3), 3);
                file.commit();
            }
            EXPECT_EQ(qvtest::readFile(out), "new");
            EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(namesIn(dir.path()).size(), 1u);
        }
    }
}

// Where the named temporary file must be cut to OUT's length, it is cut on a
// character's boundary: a name of two-byte letters stays valid UTF-8.
TEST(OutputFile, NamedTemporaryFileOfALongNameIsCutBetweenCharacters) {
    qvtest::TempDir dir;
    std::string name;
    for (int i = 0; i < 127; ++i) name += "\xc3\xa9";
    name += "x";
    const fs::path out = dir.path() / name;
    halhost::OutputFile file(out, halhost::TemporaryFile::named);
    const auto names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_LE(names[0].size(), name.size());
    EXPECT_EQ(halhost::printable(names[0]), names[0]) << "not valid UTF-8";
}

}  // namespace
