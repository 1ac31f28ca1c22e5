#include "plugin/InstallCommand.h"

#include "plugin/ShellQuoting.h"

namespace Driver {
namespace {

// The part before the last path component, as the platform's
// stringByDeletingLastPathComponent forms it for absolute paths: trailing
// slashes are ignored and the root stays "/".
std::string deletingLastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    path.resize(slash);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Ends the audio server, which the platform starts again. killall exits 1
// both when no process has the name and when it could not signal one, so
// its failure is taken as success only when pgrep then reports, by its own
// status 1, that no coreaudiod runs: there was nothing to end, and the
// server loads the bundle when it next starts. A coreaudiod that is still
// running (pgrep 0) or a pgrep that failed itself (2, 3) keeps the failure,
// with killall's message. The braces keep the "||" to this step alone: after
// "a && b ||" a failed earlier step would reach the fallback too.
const std::string kEndAudioServer =
    "{ /usr/bin/killall -9 coreaudiod || { /usr/bin/pgrep -x coreaudiod >/dev/null; [ $? -eq 1 ]; }; }";

}  // namespace

std::string installCommand(const std::string& sourcePath, const std::string& destinationPath) {
    const std::string parent = deletingLastPathComponent(destinationPath);
    // rm before cp: an update replaces the old tree instead of merging into it.
    // cp takes its modes from the staged copy and the user's umask (a umask
    // of 077 gives 700/600), yet the audio server does not run as root: the
    // tree is made readable (and its directories and programs searchable and
    // runnable) by everyone, and writable by root alone.
    return "/bin/mkdir -p " + quoted(parent) +
           " && /bin/rm -rf " + quoted(destinationPath) +
           " && /bin/cp -R " + quoted(sourcePath) + " " + quoted(destinationPath) +
           " && /usr/sbin/chown -R root:wheel " + quoted(destinationPath) +
           " && /bin/chmod -R u=rwX,go=rX " + quoted(destinationPath) +
           " && " + kEndAudioServer;
}

std::string uninstallCommand(const std::string& installedPath) {
    return "/bin/rm -rf " + quoted(installedPath) + " && " + kEndAudioServer;
}

}  // namespace Driver
