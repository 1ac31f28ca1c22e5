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

std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& directory, const std::string& name) {
    if (name.empty()) return directory;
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

// The checks of root's copy, as shell functions; each fails, after one line
// naming the entry as the user knows it, when the entry is not as listed.
// Only what both the Mac's and other systems' sh, test and wc do: no stat,
// no find. Arithmetic expansion drops the blanks BSD's wc puts before the
// count. A folder's entries are its globs "*" and ".*" ("." and ".." left
// out, whether the shell lists them or not); a link to nothing counts too.
std::string checkFunctions(const SystemPrograms& programs) {
    return "qv_differs() { printf '%s\\n' \"The copy to install differs from the driver this app carries, at $1."
           " Nothing was changed.\" >&2; return 1; }\n"
           "qv_folder() { { [ -d \"$1\" ] && [ ! -L \"$1\" ]; } || qv_differs \"$2\"; }\n"
           "qv_file() { { [ -f \"$1\" ] && [ ! -L \"$1\" ] && [ \"$(($(/usr/bin/wc -c < \"$1\")))\" -eq \"$3\" ] &&"
           " qv_sum=$(" + programs.sha256 + " < \"$1\") && [ \"${qv_sum%% *}\" = \"$4\" ]; } || qv_differs \"$2\"; }\n"
           "qv_only() { qv_dir=$1; qv_shown=$2; shift 2; for qv_entry in \"$qv_dir\"/* \"$qv_dir\"/.*; do"
           " qv_name=${qv_entry##*/};"
           " { [ \"$qv_name\" != . ] && [ \"$qv_name\" != .. ] && { [ -e \"$qv_entry\" ] || [ -L \"$qv_entry\" ]; }; }"
           " || continue; qv_listed=; for qv_child in \"$@\"; do [ \"$qv_child\" != \"$qv_name\" ] || qv_listed=1; done;"
           " [ -n \"$qv_listed\" ] || { qv_differs \"$qv_shown/$qv_name\"; return 1; }; done; }\n";
}

// Checks every listed entry, then that each listed folder holds nothing
// more.
std::string checkAgainst(const BundleListing& listing, const std::string& copyPath, const std::string& bundleName) {
    std::string checks;
    const auto add = [&checks](const std::string& check) { checks += (checks.empty() ? "" : " && ") + check; };
    for (const auto& entry : listing) {
        const std::string path = quoted(joined(copyPath, entry.path));
        const std::string shown = quoted(joined(bundleName, entry.path));
        if (entry.kind == BundleEntry::Kind::folder) {
            add("qv_folder " + path + " " + shown);
        } else {
            add("qv_file " + path + " " + shown + " " + std::to_string(entry.size) + " " + quoted(entry.sha256));
        }
    }
    for (const auto& folder : listing) {
        if (folder.kind != BundleEntry::Kind::folder) continue;
        std::string children;
        for (const auto& entry : listing) {
            if (entry.path.empty()) continue;
            const auto slash = entry.path.rfind('/');
            const std::string parent = slash == std::string::npos ? "" : entry.path.substr(0, slash);
            if (parent == folder.path) children += " " + quoted(entry.path.substr(slash + 1));
        }
        add("qv_only " + quoted(joined(copyPath, folder.path)) + " " + quoted(joined(bundleName, folder.path)) +
            children);
    }
    return checks.empty() ? "true" : checks;
}

// Runs the body holding the lock. umask 077 makes the lock file root's
// alone; the body sets its own. A body that fails ends with status 1, so 75
// says only that the lock stayed taken.
std::string holdingTheLock(const std::string& lockFile, const std::string& body, const SystemPrograms& programs) {
    return "umask 077 && { " + programs.lockRunner + " " + quoted(lockFile) + " /bin/sh -c " +
           quoted("{ " + body + "; } || exit 1") + " || { qv_status=$?; [ $qv_status -ne " +
           std::to_string(kLockTimeoutStatus) + " ] || printf '%s\\n' " + quoted(kAnotherRunIsBusy) +
           " >&2; exit $qv_status; }; }";
}

}  // namespace

SystemPrograms SystemPrograms::mac() {
    return {"/bin/cp -RX", "/usr/sbin/chown", "root:wheel", "/usr/bin/shasum -a 256", "/usr/bin/lockf -k -t 60",
            "/usr/bin/codesign --verify --strict"};
}

SystemPrograms SystemPrograms::others() {
    // GNU cp copies no extended attributes unless asked to.
    return {"/bin/cp -R", "/bin/chown", "root:root", "/usr/bin/sha256sum", "/usr/bin/flock -w 60 -E 75",
            std::nullopt};
}

const SystemPrograms& SystemPrograms::thisSystem() {
#ifdef __APPLE__
    static const SystemPrograms programs = mac();
#else
    static const SystemPrograms programs = others();
#endif
    return programs;
}

std::string lockFileFor(const std::string& destinationPath) {
    return joined(deletingLastPathComponent(destinationPath), ".QuorviaMicrophone.lock");
}

std::string temporaryFolderFor(const std::string& destinationPath, const std::string& uuid) {
    return joined(deletingLastPathComponent(destinationPath), ".QuorviaMicrophoneInstaller-" + uuid);
}

std::string installCommand(const std::string& sourcePath, const std::string& destinationPath,
                           const std::string& temporaryPath, const BundleListing& listing,
                           const SystemPrograms& programs) {
    const std::string parent = quoted(deletingLastPathComponent(destinationPath));
    const std::string destination = quoted(destinationPath);
    const std::string temporary = quoted(temporaryPath);
    const std::string incoming = quoted(joined(temporaryPath, "new"));
    const std::string outgoing = quoted(joined(temporaryPath, "old"));
    const std::string bundleName = lastPathComponent(destinationPath);
    // The caller's umask reaches this shell: 022 makes every folder the
    // command creates on the way readable by the audio server's user (which
    // is not root) and writable by root alone. The temporary folder is
    // root's alone (700) until the swap, and a plain mkdir of it fails
    // rather than adopt a folder that is already there.
    //
    // The copy is root's own, where no user can change it; it is checked
    // before anything follows a link in it: chown and chmod act on the
    // targets of links named to them. Where the system copies extended
    // attributes, cp leaves them out, so a quarantine flag never reaches the
    // installed copy; cp takes its modes from the staged copy, so chmod then
    // makes the tree readable (its folders and programs searchable and
    // runnable) by everyone and writable by root alone.
    std::string prepare = programs.copyTree + " " + quoted(sourcePath) + " " + incoming + " && " +
                          checkAgainst(listing, joined(temporaryPath, "new"), bundleName) +
                          " && " + programs.changeOwner + " -R " + programs.owner + " " + incoming +
                          " && /bin/chmod -R u=rwX,go=rX " + incoming;
    if (programs.verifySignature) prepare += " && " + *programs.verifySignature + " " + incoming;
    // The swap: the old bundle is renamed aside, then the new one into its
    // name. A rename is all or nothing, so that name holds the old bundle,
    // then for an instant nothing, then the new one, never a part of either.
    // mv into a name that is a folder would move into that folder, so each
    // rename goes to a name that is free: the old bundle into the new
    // temporary folder, the new one only while nothing has the name (the
    // lock keeps other runs away). Should the second rename fail, the old
    // bundle is renamed back, again only into a free name.
    //
    // On any failure the temporary folder is removed, unless the old bundle
    // is still in it (it could not be renamed back): then it stays where
    // root can recover it rather than be lost. The status stays a failure,
    // with the failed program's message, and the audio server runs on.
    const std::string renameOldAside =
        "{ ! " + present(destination) + " || /bin/mv " + destination + " " + outgoing + "; }";
    const std::string renameNewIn = "{ if " + present(destination) + "; then printf '%s\\n' " +
                                    quoted(bundleName +
                                           " came back while it was being replaced. Nothing was changed.") +
                                    " >&2; false; else /bin/mv " + incoming + " " + destination + "; fi || { " +
                                    present(destination) + " || ! " + present(outgoing) + " || /bin/mv " + outgoing +
                                    " " + destination + "; false; }; }";
    const std::string cleanUpAfterFailure = "{ " + present(outgoing) + " || /bin/rm -rf " + temporary + "; false; }";
    // After the swap the old bundle lies in a dot-folder, where the audio
    // server never looks: a failure to remove it does not undo an install
    // that is complete.
    const std::string body = checkFunctions(programs) + "umask 022 && /bin/mkdir -m 700 " + temporary + " && { { " +
                             prepare + " && " + renameOldAside + " && " + renameNewIn + "; } || " +
                             cleanUpAfterFailure + "; } && { /bin/rm -rf " + temporary + "; " + kEndAudioServer +
                             "; }";
    return "umask 022 && /bin/mkdir -p " + parent + " && " +
           holdingTheLock(lockFileFor(destinationPath), body, programs);
}

std::string uninstallCommand(const std::string& installedPath, const std::string& temporaryPath,
                             const SystemPrograms& programs) {
    const std::string installed = quoted(installedPath);
    const std::string temporary = quoted(temporaryPath);
    const std::string outgoing = quoted(joined(temporaryPath, "old"));
    // Renamed out of the audio server's reach first, so that a removal that
    // fails part way never leaves a part of a bundle where the audio server
    // loads it: what rm could not remove stays in the dot-folder, where the
    // audio server never looks, and the driver is uninstalled all the same.
    // A bundle that vanished meanwhile is no failure: it is gone.
    const std::string body = "umask 022 && { ! " + present(installed) + " || { /bin/mkdir -m 700 " + temporary +
                             " && { /bin/mv " + installed + " " + outgoing + " || { /bin/rm -rf " + temporary +
                             "; false; }; }; }; } && { /bin/rm -rf " + temporary + "; " + kEndAudioServer + "; }";
    return holdingTheLock(lockFileFor(installedPath), body, programs);
}

}  // namespace Driver
