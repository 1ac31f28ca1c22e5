/*
 * Finds out which of the given UIDs are published by running the probe program with the HAL
 * directory as its one argument and comparing the lines it prints with the UIDs. outputOf starts
 * the child, gathers its standard output through a pipe until end of file or the deadline, and
 * reaps it; publishedDeviceUIDs then splits that text. A probe that fails gives the empty set, the
 * same answer as when none of the devices is published.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>

#include "system/PublishedDevices.h"

extern char** environ;

namespace SystemServices {
namespace {

// The probe's standard output, or none when it could not run, failed or ran
// past the limit (then it is ended).
std::optional<std::string> outputOf(const PublicationProbe& probe) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its
    // standard output does not inherit the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Asked every moment while the wait lasts: what a plug-in that does not
    // load says would repeat on the installer's error output each time.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string program = probe.program.string();
    const std::string hal = probe.halDirectory.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(hal.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Must happen before the reading starts: while the parent holds a write end, read never
    // reports end of file.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string output;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + probe.limit;
    while (!ended) {
        // Worked out anew on each pass, so that interrupted calls and partial output do not extend
        // the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char block[4096];
        const ssize_t count = read(pipeEnds[0], block, sizeof block);
        if (count < 0 && errno == EINTR) continue;
        // Only a count of 0, end of file, makes the output complete; a read error leaves ended
        // false.
        if (count <= 0) {
            ended = count == 0;
            break;
        }
        output.append(block, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    // Comes before waitpid, which has no time limit and would otherwise block for as long as an
    // overrunning probe lives.
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

}  // namespace

std::set<std::string> publishedDeviceUIDs(const std::vector<std::string>& uids, const PublicationProbe& probe) {
    std::set<std::string> published;
    const auto output = outputOf(probe);
    if (!output) return published;
    std::istringstream lines(*output);
    for (std::string line; std::getline(lines, line);) {
        for (const auto& uid : uids) {
            if (line == uid) published.insert(uid);
        }
    }
    return published;
}

}  // namespace SystemServices
