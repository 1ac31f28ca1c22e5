// A file error while the carried bundle is staged for an install. It is the
// platform's file error (a std::filesystem::filesystem_error, with its paths
// and its system reason) that also knows which step failed and on what, so
// that the user can be told in one sentence (ErrorDescription.h).
#pragma once

#include <filesystem>
#include <string>

namespace Driver {

class StagingError : public std::filesystem::filesystem_error {
public:
    enum class Step {
        // Making the staging directory inside the temporary directory.
        createFolder,
        // Copying the carried bundle into the staging directory.
        copyBundle,
    };

    // item: what the step worked on, as the user knows it: the temporary
    // directory for createFolder, the bundle's name for copyBundle.
    StagingError(Step step, std::string item, const std::filesystem::filesystem_error& cause)
        : filesystem_error(step == Step::createFolder ? "cannot create the staging directory"
                                                      : "cannot copy the driver to the staging directory",
                           cause.path1(), cause.path2(), cause.code()),
          step_(step),
          item_(std::move(item)) {}

    Step step() const { return step_; }
    const std::string& item() const { return item_; }

private:
    Step step_;
    std::string item_;
};

}  // namespace Driver
