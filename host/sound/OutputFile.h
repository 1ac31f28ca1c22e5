// Where a recording is written so that OUT is never left half-written and
// nothing else is ever destroyed: a FIFO or a character device (/dev/null, a
// terminal) is written into directly; a regular file, or a name that does
// not exist yet, is written as a temporary file in OUT's directory that
// replaces OUT atomically, with OUT's mode and owner, only on commit.
//
// On Linux the temporary file has no name until commit (O_TMPFILE), so no
// way the process ends, SIGKILL included, leaves it behind. Where the file
// system cannot do that, it is a named file beside OUT, no longer a name
// than OUT's own, that the destructor removes and that
// removeTemporaryFileFromSignalHandler() removes from a signal handler.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace halhost {

// How the temporary file is made: unnamed where the file system can, or
// always named (what file systems without O_TMPFILE get; tests use it to
// show that case anywhere).
enum class TemporaryFile { unnamedWherePossible, named };

class OutputFile {
public:
    // Throws std::runtime_error with a one-line reason when OUT cannot or
    // must not be written: a directory, a socket, a block device, a missing
    // directory, no right to write, a name longer than the file system takes.
    // Opening a FIFO waits for its reader, as writing to one from a shell does.
    // "-" is standard output, written into directly like a FIFO.
    explicit OutputFile(const std::filesystem::path& out,
                        TemporaryFile temporary = TemporaryFile::unnamedWherePossible);
    // Without commit(), leaves OUT as it was and no temporary file.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The descriptor to write through; stays open until commit() or the end.
    int descriptor() const { return descriptor_; }
    // False for a FIFO, a pipe or a terminal: written front to back only.
    bool seekable() const { return seekable_; }
    // True when OUT is a FIFO or a device written directly.
    bool direct() const { return kind_ == Kind::direct; }
    // Puts the complete file at OUT (or just closes a direct one). Throws
    // std::runtime_error with the reason; OUT is then unchanged.
    void commit();

private:
    enum class Kind { direct, unnamed, named };

    std::string failure(const std::string& reason) const;
    // The constructor's steps: a FIFO or a device (or standard output)
    // written into; or a regular OUT's checks, its directory, the
    // temporary file and the mode and owner it takes over.
    void openDirect(const std::filesystem::path& path, const struct stat& status);
    void openDirect(int descriptor, bool owned = false);
    void refuseWhatCannotBeReplaced(const std::filesystem::path& target, const struct stat& status) const;
    void openDirectory(const std::filesystem::path& target);
    void openTemporaryFile(TemporaryFile temporary);
    void takeOverModeAndOwner(const struct stat* replaced);
    // Gives the temporary file a free name beside OUT: `make` makes the
    // file by that name (-1 and errno when it cannot; EEXIST tries another).
    void nameTemporaryFile(const std::function<int(const char*)>& make);
    void linkUnnamed();
    // Closes what is open and removes the temporary file, if any.
    void release();

    std::filesystem::path out_;
    // The name in directory_ that is replaced: OUT's, or that of the file
    // OUT links to.
    std::string targetName_;
    std::filesystem::path directoryPath_;
    int directory_ = -1;
    int descriptor_ = -1;
    bool seekable_ = true;
    Kind kind_ = Kind::direct;
    // The named temporary file in directory_, while one exists.
    std::string temporaryName_;
};

// Async-signal-safe: removes the named temporary file of the OutputFile
// that has one (only one at a time does), if any.
void removeTemporaryFileFromSignalHandler();

}  // namespace halhost
