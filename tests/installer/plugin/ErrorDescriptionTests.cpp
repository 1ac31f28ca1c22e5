// The sentence the user reads for an error that is not a Driver::Failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "plugin/ErrorDescription.h"
#include "plugin/StagingError.h"

namespace {

namespace fs = std::filesystem;

// Gives a file error with two paths, as a failed copy has: item becomes path1 and the fixed /tmp/x
// becomes path2. No sentence expected below mentions /tmp/x, so a description that worded the
// second path would fail.
fs::filesystem_error fileError(const char* what, const fs::path& item, int error) {
    return fs::filesystem_error(what, item, fs::path("/tmp/x"), std::error_code(error, std::generic_category()));
}

TEST(ErrorDescription, OneSentenceWithTheItemAndTheSystemsReason) {
    using Step = Driver::StagingError::Step;
    // Deep inside the bundle on purpose: the staging rows must name the bundle or folder given to
    // StagingError instead, and the plain file error must shorten this path to Info.plist.
    const fs::path inner = "/Applications/Q.app/Contents/Resources/QuorviaMicrophone.driver/Contents/Info.plist";
    struct Row {
        std::string what;
        // A pointer to the base class keeps each error's own type; storing std::exception by value
        // would slice it.
        std::shared_ptr<const std::exception> error;
        std::string sentence;
    };
    // The types nest: StagingError is a filesystem_error, that is a system_error, and that is a
    // runtime_error, so the most derived match has to win. The EAGAIN row expects only the code's
    // message, without the "spawn" prefix that what() carries.
    const std::vector<Row> rows = {
        {"copying the bundle",
         std::make_shared<Driver::StagingError>(Step::copyBundle, "QuorviaMicrophone.driver",
                                                fileError("copy", inner, EACCES)),
         "Could not copy \u201CQuorviaMicrophone.driver\u201D to the temporary folder: Permission denied."},
        {"copying runs out of space",
         std::make_shared<Driver::StagingError>(Step::copyBundle, "A'B.driver", fileError("copy", inner, ENOSPC)),
         "Could not copy \u201C" "A'B.driver\u201D to the temporary folder: No space left on device."},
        {"making the staging directory",
         std::make_shared<Driver::StagingError>(Step::createFolder, "/Users/me/tmp",
                                                fileError("create_directories", "/Users/me/tmp/1-2", EROFS)),
         "Could not create a temporary folder in \u201C/Users/me/tmp\u201D: Read-only file system."},
        {"another file error", std::make_shared<fs::filesystem_error>(fileError("remove", inner, ENOENT)),
         "A file operation on \u201CInfo.plist\u201D failed: No such file or directory."},
        {"a file error without a path",
         std::make_shared<fs::filesystem_error>("x", std::error_code(EIO, std::generic_category())),
         "A file operation failed: Input/output error."},
        {"a system error",
         std::make_shared<std::system_error>(std::error_code(EAGAIN, std::generic_category()), "spawn"),
         "The operation failed: Resource temporarily unavailable."},
        {"out of memory", std::make_shared<std::bad_alloc>(),
         "There was not enough memory to finish the operation."},
        {"any other error keeps its own text", std::make_shared<std::runtime_error>("The disk vanished."),
         "The disk vanished."},
        {"an error without text", std::make_shared<std::runtime_error>(""),
         "The operation failed for an unknown reason."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Passes a base reference, so the sentence depends on the type found at run time. A
        // mismatch doesn't stop the later rows.
        EXPECT_EQ(Driver::errorDescription(*row.error), row.sentence);
    }
}

// The staging error stays the platform's file error for whoever catches that.
TEST(ErrorDescription, AStagingErrorIsTheFileError) {
    const auto cause = fileError("copy", "/a/b", EACCES);
    const Driver::StagingError error(Driver::StagingError::Step::copyBundle, "b", cause);
    // Compiles only while filesystem_error is an accessible, unambiguous base, which a catch
    // handler for it needs too.
    const fs::filesystem_error& file = error;
    EXPECT_EQ(file.code(), cause.code());
    EXPECT_EQ(file.path1(), cause.path1());
    // Here /tmp/x from fileError matters: an error rebuilt from the first path alone would have an
    // empty path2.
    EXPECT_EQ(file.path2(), cause.path2());
}

}  // namespace
