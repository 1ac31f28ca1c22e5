// The shell command lines of the privileged install and removal. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Driver {

// The programs, flags and owner the privileged command uses, each by its
// absolute path. They differ between the Mac and other systems (BSD's cp
// takes -X, GNU's does not; chown and the hash program live elsewhere; the
// admin group is wheel on the Mac only), so the command is written for the
// system it is built for. Both sets are kept so that either can be checked
// anywhere.
struct SystemPrograms {
    // Copies a tree: symbolic links stay links, no extended attributes.
    std::string copyTree;
    std::string changeOwner;
    // What the installed tree is given to.
    std::string owner;
    // Prints "<hex digest>  -" for its standard input.
    std::string sha256;
    // Runs the rest of its arguments holding an exclusive lock on the file
    // its first argument names, creating it if need be; waits up to a minute
    // and exits kLockTimeoutStatus when that passes.
    std::string lockRunner;
    // Checks a signed bundle's signature; none where bundles are not signed.
    std::optional<std::string> verifySignature;

    static SystemPrograms mac();
    static SystemPrograms others();
    // The set of the system this is built for.
    static const SystemPrograms& thisSystem();
};

// The status both lock programs end with when the lock stayed taken.
inline constexpr int kLockTimeoutStatus = 75;

// What a run says when another install or removal held the lock too long.
inline constexpr const char* kAnotherRunIsBusy =
    "Another install or removal of the microphone is running. Try again when it has finished.";

// One entry of the carried bundle, as root checks its own copy against it.
struct BundleEntry {
    enum class Kind { folder, file };
    // Relative to the bundle, "/"-separated; empty for the bundle itself.
    std::string path;
    Kind kind = Kind::folder;
    // Files only.
    std::uintmax_t size = 0;
    std::string sha256;

    bool operator==(const BundleEntry&) const = default;
};

// Every entry of a bundle, parents before their children.
using BundleListing = std::vector<BundleEntry>;

// The lock file that installs and removals (this command and the package
// scripts alike) hold while they run: inside the HAL folder, which only root
// can write.
std::string lockFileFor(const std::string& destinationPath);

// Where the privileged command keeps a bundle on its way in or out: a new
// dot-folder inside the destination's folder, named by the given UUID. Inside
// it, a rename to or from the destination stays on the destination's own file
// system whether that folder is a link to another volume or a mount point of
// its own, so it moves a whole tree at once and never copies. The audio
// server loads only "*.driver" entries there and never sees it.
std::string temporaryFolderFor(const std::string& destinationPath, const std::string& uuid);

// The command line that replaces the destination by a copy of the source
// whole or not at all, and then ends the audio server; holding the lock all
// along. The copy is made in the temporary folder, which the command creates
// (for root alone) and removes; there it is checked against the listing (each
// entry of its kind, files by size and SHA-256, nothing more, no link), on a
// Mac its signature too, then given to root and made readable by everyone but
// writable by root alone; only then is it renamed into place, after the old
// bundle was renamed aside. Any failure puts the old bundle back, removes
// what the command made and leaves the audio server running.
std::string installCommand(const std::string& sourcePath, const std::string& destinationPath,
                           const std::string& temporaryPath, const BundleListing& listing,
                           const SystemPrograms& programs = SystemPrograms::thisSystem());

// The command line that renames the installed bundle out of the HAL folder's
// reach into the temporary folder, removes it there, and ends the audio
// server; holding the lock all along.
std::string uninstallCommand(const std::string& installedPath, const std::string& temporaryPath,
                             const SystemPrograms& programs = SystemPrograms::thisSystem());

}  // namespace Driver
