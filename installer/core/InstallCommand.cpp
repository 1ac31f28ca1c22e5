#include "InstallCommand.h"

#include "ShellQuoting.h"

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

const std::string kEndAudioServer = "/usr/bin/killall -9 coreaudiod";

}  // namespace

std::string installCommand(const std::string& sourcePath, const std::string& destinationPath) {
    const std::string parent = deletingLastPathComponent(destinationPath);
    // rm before cp: an update replaces the old tree instead of merging into it.
    return "/bin/mkdir -p " + quoted(parent) +
           " && /bin/rm -rf " + quoted(destinationPath) +
           " && /bin/cp -R " + quoted(sourcePath) + " " + quoted(destinationPath) +
           " && /usr/sbin/chown -R root:wheel " + quoted(destinationPath) +
           " && " + kEndAudioServer;
}

std::string uninstallCommand(const std::string& installedPath) {
    return "/bin/rm -rf " + quoted(installedPath) + " && " + kEndAudioServer;
}

}  // namespace Driver
