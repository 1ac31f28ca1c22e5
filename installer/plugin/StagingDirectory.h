// A directory of its own for one install, named by a new random UUID inside
// the user's temporary directory, so that the installs never meet. It is
// removed with everything in it when the object goes, whatever happened.
#pragma once

#include <filesystem>
#include <string>

#include "plugin/StagingError.h"

namespace Driver {

// The textual form of a new random (version 4) UUID, upper-case hexadecimal
// in the 8-4-4-4-12 grouping, as the platform writes it.
std::string newUUIDString();

class StagingDirectory {
public:
    // Creates the directory with any missing parents; throws StagingError
    // (createFolder) when that fails, and then there is nothing to remove.
    explicit StagingDirectory(const std::filesystem::path& temporaryDirectory);
    // Removes the tree; a failed removal is ignored and never reported.
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Copies the bundle's whole tree into the directory under the given name
    // and returns where it lies. Symbolic links stay links. Throws
    // StagingError (copyBundle) when the copy fails.
    std::filesystem::path copyIn(const std::filesystem::path& bundle, const std::filesystem::path& name) const;

private:
    std::filesystem::path path_;
};

}  // namespace Driver
