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

std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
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

// True when the path names anything, a dangling symbolic link included.
std::string present(const std::string& quotedPath) {
    return "{ [ -e " + quotedPath + " ] || [ -L " + quotedPath + " ]; }";
}

}  // namespace

std::string temporaryFolderFor(const std::string& destinationPath, const std::string& uuid) {
    return joined(deletingLastPathComponent(deletingLastPathComponent(destinationPath)),
                  ".QuorviaMicrophoneInstaller-" + uuid);
}

std::string installCommand(const std::string& sourcePath, const std::string& destinationPath,
                           const std::string& temporaryPath) {
    const std::string parent = quoted(deletingLastPathComponent(destinationPath));
    const std::string destination = quoted(destinationPath);
    const std::string temporary = quoted(temporaryPath);
    const std::string incoming = quoted(joined(temporaryPath, "new"));
    const std::string outgoing = quoted(joined(temporaryPath, "old"));
    // The caller's umask reaches this shell: 022 makes every folder the
    // command creates readable by the audio server's user (which is not
    // root) and writable by root alone. A plain mkdir of the temporary
    // folder fails rather than adopt a folder that is already there.
    //
    // cp -X leaves out extended attributes, so a quarantine flag never
    // reaches the installed copy; cp takes its modes from the staged copy,
    // so chmod then makes the tree readable (its folders and programs
    // searchable and runnable) by everyone and writable by root alone.
    //
    // The swap: the old bundle is renamed aside, then the new one into its
    // name. A rename is all or nothing, so that name holds the old bundle,
    // then for an instant nothing, then the new one, never a part of either.
    // Should the second rename fail, the old bundle is renamed back.
    //
    // On any failure the temporary folder is removed, unless the old bundle
    // is still in it (it could not be renamed back): then it stays where
    // root can recover it rather than be lost. The status stays a failure,
    // with the failed program's message, and the audio server runs on.
    const std::string prepare = "/bin/cp -RX " + quoted(sourcePath) + " " + incoming +
                                " && /usr/sbin/chown -R root:wheel " + incoming +
                                " && /bin/chmod -R u=rwX,go=rX " + incoming;
    const std::string renameOldAside =
        "{ ! " + present(destination) + " || /bin/mv " + destination + " " + outgoing + "; }";
    const std::string renameNewIn = "{ /bin/mv " + incoming + " " + destination + " || { ! " + present(outgoing) +
                                    " || /bin/mv " + outgoing + " " + destination + "; false; }; }";
    const std::string cleanUpAfterFailure = "{ " + present(outgoing) + " || /bin/rm -rf " + temporary + "; false; }";
    // After the swap the old bundle lies outside the HAL folder, where the
    // audio server never looks: a failure to remove it does not undo an
    // install that is complete.
    return "umask 022 && /bin/mkdir -p " + parent + " && /bin/mkdir " + temporary + " && { { " + prepare + " && " +
           renameOldAside + " && " + renameNewIn + "; } || " + cleanUpAfterFailure + "; } && { /bin/rm -rf " +
           temporary + "; " + kEndAudioServer + "; }";
}

std::string uninstallCommand(const std::string& installedPath, const std::string& temporaryPath) {
    const std::string installed = quoted(installedPath);
    const std::string temporary = quoted(temporaryPath);
    // Renamed out of the HAL folder first, so that a removal that fails part
    // way never leaves a part of a bundle where the audio server loads it:
    // what rm could not remove stays beside the HAL folder, where the audio
    // server never looks, and the driver is uninstalled all the same. A
    // bundle that vanished meanwhile is no failure: it is gone.
    return "{ ! " + present(installed) + " || /bin/mv " + installed + " " + temporary + "; } && { /bin/rm -rf " +
           temporary + "; " + kEndAudioServer + "; }";
}

}  // namespace Driver
