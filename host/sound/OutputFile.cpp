#include "sound/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <cstring>
#include <random>
#include <stdexcept>

namespace halhost {
namespace fs = std::filesystem;
namespace {

// The named temporary file, for a signal handler: the path is written before
// the flag is raised and read only after it is seen raised.
char pendingPath[PATH_MAX];
std::atomic<bool> pendingSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

void setPending(const std::string& path) {
    if (path.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    // Release: a handler that sees the flag sees the whole path.
    pendingSet.store(true, std::memory_order_release);
}

void clearPending() { pendingSet.store(false, std::memory_order_release); }

// ".OUT.partial-abc123", or, where that would be longer than the file system
// takes, one of OUT's own length (OUT's name cut short, on a character's
// boundary) so that any name the file system accepts for OUT works.
std::string temporaryNameFor(const std::string& name, long nameMax) {
    static std::mt19937 generator{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".partial-";
    for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % (sizeof kLetters - 1)];
    std::string full = "." + name + suffix;
    if (nameMax <= 0 || full.size() <= static_cast<size_t>(nameMax)) return full;
    const size_t length = std::max(name.size(), suffix.size() + 2);
    size_t kept = length - suffix.size() - 1;
    // Not inside a UTF-8 sequence: back to the byte that starts one.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    return "." + name.substr(0, kept) + suffix;
}

long nameMaxOf(int directory) {
    const long limit = fpathconf(directory, _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

std::string errorText(int error) { return std::strerror(error); }

// The name at the end of a chain of symbolic links starting at `path`, each
// relative link read from its own directory; `path` itself when it is no
// link. The last name need not exist: a dangling link names the file to make.
// Throws ELOOP's reason for a chain that goes round.
fs::path linkTarget(const fs::path& path) {
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
        std::error_code error;
        const fs::path named = fs::read_symlink(target, error);
        if (error) return target;
        target = named.is_absolute() ? named : target.parent_path() / named;
    }
    throw std::runtime_error("cannot write '" + path.string() + "': " + errorText(ELOOP));
}

}  // namespace

void removeTemporaryFileFromSignalHandler() {
    if (pendingSet.load(std::memory_order_acquire)) unlink(pendingPath);
}

std::string OutputFile::failure(const std::string& reason) const {
    return "cannot write '" + out_.string() + "': " + reason;
}

OutputFile::OutputFile(const fs::path& out, TemporaryFile temporary) : out_(out) {
    if (out == "-") {
        openDirect(STDOUT_FILENO);
        return;
    }
    // What OUT names in the end, as the kernel follows it: /dev/stdout or
    // /dev/fd/N may name a pipe, which has no path to follow by hand.
    struct stat named {};
    if (stat(out.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        openDirect(out, named);
        return;
    }
    // A link is followed: the file it names is the one replaced (or made,
    // when the link dangles), and the link stays.
    const fs::path target = linkTarget(out);
    struct stat status {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) throw std::runtime_error(failure(errorText(errno)));
    if (exists && !S_ISREG(status.st_mode)) {
        openDirect(target, status);
        return;
    }
    if (exists) refuseWhatCannotBeReplaced(target, status);
    try {
        openDirectory(target);
        openTemporaryFile(temporary);
    } catch (...) {
        release();
        throw;
    }
    takeOverModeAndOwner(exists ? &status : nullptr);
}

void OutputFile::openDirect(const fs::path& path, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) throw std::runtime_error(failure("it is a directory"));
    if (S_ISSOCK(status.st_mode)) {
        throw std::runtime_error(failure("it is a socket; OUT is a file, a FIFO or a device such as /dev/null"));
    }
    if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
        throw std::runtime_error(failure("it is a block device, which a recording never overwrites"));
    }
    // A FIFO or a character device takes the recording as it comes; it is
    // never replaced.
    int descriptor = -1;
    do {
        descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR && S_ISCHR(status.st_mode));
    if (descriptor < 0) throw std::runtime_error(failure(errorText(errno)));
    openDirect(descriptor, true);
}

void OutputFile::openDirect(int descriptor, bool owned) {
    descriptor_ = owned ? descriptor : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (descriptor_ < 0) throw std::runtime_error(failure(errorText(errno)));
    seekable_ = lseek(descriptor_, 0, SEEK_CUR) >= 0;
    kind_ = Kind::direct;
}

void OutputFile::refuseWhatCannotBeReplaced(const fs::path& target, const struct stat& status) const {
    // As cp would: a file the user may not write is not theirs to replace.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw std::runtime_error(failure(errorText(errno)));
    }
    // The recording replaces OUT by a new file, which only root can give to
    // OUT's owner; anyone else would take another user's file over (and in
    // a sticky folder, such as /tmp, may not replace it at all).
    if (geteuid() != 0 && status.st_uid != geteuid()) {
        throw std::runtime_error(
            failure("it belongs to another user, and a recording put in its place would belong to you"));
    }
}

void OutputFile::openDirectory(const fs::path& target) {
    directoryPath_ = target.has_parent_path() ? target.parent_path() : fs::path(".");
    targetName_ = target.filename().string();
    directory_ = open(directoryPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) throw std::runtime_error(failure(errorText(errno)));
    if (targetName_.size() > static_cast<size_t>(nameMaxOf(directory_))) {
        throw std::runtime_error(failure(errorText(ENAMETOOLONG)));
    }
}

void OutputFile::openTemporaryFile(TemporaryFile temporary) {
#ifdef O_TMPFILE
    if (temporary == TemporaryFile::unnamedWherePossible) {
        descriptor_ = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // These say the file system (or an old kernel) has no unnamed files.
        const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT;
        if (descriptor_ >= 0) {
            kind_ = Kind::unnamed;
            return;
        }
        if (!unsupported) throw std::runtime_error(failure(errorText(errno)));
    }
#else
    (void)temporary;
#endif
    nameTemporaryFile([this](const char* name) {
        return openat(directory_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    kind_ = Kind::named;
}

void OutputFile::nameTemporaryFile(const std::function<int(const char*)>& make) {
    const long nameMax = nameMaxOf(directory_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName_ = temporaryNameFor(targetName_, nameMax);
        // Registered before it exists, so that no moment has the file
        // without the handler knowing it.
        setPending((directoryPath_ / temporaryName_).string());
        const int made = make(temporaryName_.c_str());
        if (made >= 0) {
            if (descriptor_ < 0) descriptor_ = made;
            return;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    clearPending();
    temporaryName_.clear();
    throw std::runtime_error(failure(errorText(error)));
}

void OutputFile::takeOverModeAndOwner(const struct stat* replaced) {
    // The replaced file keeps its owner and mode; a new one gets the mode any
    // new file gets here. The owner first: changing it clears set-ID bits.
    mode_t mode = 0;
    if (replaced != nullptr) {
        if (fchown(descriptor_, replaced->st_uid, replaced->st_gid) != 0) {
            // Only root can give a file away; anyone else keeps the mode only.
        }
        mode = replaced->st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(descriptor_, mode);
}

OutputFile::~OutputFile() { release(); }

void OutputFile::release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!temporaryName_.empty()) {
        unlinkat(directory_, temporaryName_.c_str(), 0);
        clearPending();
        temporaryName_.clear();
    }
    if (directory_ >= 0) close(directory_);
    directory_ = -1;
}

void OutputFile::linkUnnamed() {
#if defined(AT_EMPTY_PATH)
    nameTemporaryFile([this](const char* name) {
        // Needs CAP_DAC_READ_SEARCH; through /proc it needs only /proc.
        int linked = linkat(descriptor_, "", directory_, name, AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
            linked = linkat(AT_FDCWD, self.c_str(), directory_, name, AT_SYMLINK_FOLLOW);
        }
        return linked;
    });
#else
    // Only Linux makes unnamed files, and gives them a name this way.
    throw std::runtime_error(failure(errorText(ENOTSUP)));
#endif
}

void OutputFile::commit() {
    if (kind_ == Kind::direct) {
        const int closed = close(descriptor_);
        descriptor_ = -1;
        if (closed != 0 && errno != EINTR) throw std::runtime_error(failure(errorText(errno)));
        return;
    }
    if (fsync(descriptor_) != 0 && errno != EINVAL) throw std::runtime_error(failure(errorText(errno)));
    if (kind_ == Kind::unnamed) linkUnnamed();
    // Atomic: OUT is the old file or the whole new one, never a part.
    if (renameat(directory_, temporaryName_.c_str(), directory_, targetName_.c_str()) != 0) {
        throw std::runtime_error(failure(errorText(errno)));  // the destructor removes the temporary file
    }
    temporaryName_.clear();
    clearPending();
}

}  // namespace halhost
