// The order of work in install and uninstall, with a runner that records the
// script instead of running it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "plugin/CarriedBundle.h"
#include "plugin/Driver.h"
#include "system/FileDigest.h"
#include "plugin/ErrorDescription.h"
#include "InstallerFixture.h"
#include "system/ShellScriptStatement.h"

namespace {

using qvtest::InstallerFixture;
using qvtest::RecordingRunner;

using qvtest::failureOf;

// The temporary folder a command names: inside the destination's folder,
// named by a UUID of its own.
std::string temporaryFolderIn(const std::string& command, const std::string& destination) {
    // With an empty UUID the driver's own path builder gives the text that stands in front of the
    // UUID, so the naming scheme is not repeated here. This works only while the UUID comes last
    // in the path.
    const std::string beside = Driver::temporaryFolderFor(destination, "");
    const auto at = command.find(beside);
    EXPECT_NE(at, std::string::npos) << command;
    // EXPECT_NE records the failure but does not stop the function. Going on with npos would make
    // the offset below wrap around and read from an unrelated place in the command.
    if (at == std::string::npos) return beside;
    // A UUID in text form is 36 characters: 32 hexadecimal digits and 4 hyphens.
    const std::string uuid = command.substr(at + beside.size(), 36);
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << uuid;
    // Built again from the UUID that was found, so a caller can pass it to the command builders
    // and compare whole commands although the UUID differs from run to run.
    return Driver::temporaryFolderFor(destination, uuid);
}

TEST(Install, WithoutCarriedBundleFailsBeforeAnyPromptOrStaging) {
    InstallerFixture fixture;
    RecordingRunner runner;
    EXPECT_EQ(failureOf([&] { Driver::install(fixture.context(runner)); }),
              Driver::Failure::message("The driver is missing from this app."));
    EXPECT_TRUE(runner.sources.empty());
    EXPECT_TRUE(std::filesystem::is_empty(fixture.temp()));
    EXPECT_FALSE(std::filesystem::exists(fixture.hal()));
}

// Each install stages a copy, runs one command from it, and leaves no staging
// directory behind, whatever the runner answers.
TEST(Install, StagesTheBundleRunsOneCommandAndCleansUp) {
    struct Row {
        std::string what;
        // What the runner reports back: nullopt means the command succeeded, otherwise the script
        // error with its code and message.
        std::optional<SystemServices::ScriptError> answer;
        std::optional<Driver::Failure> raised;
    };
    // Code -128 becomes a cancellation and its message is dropped, while code 1 passes its message
    // on unchanged as the text of the failure.
    const std::vector<Row> rows = {
        {"success", std::nullopt, std::nullopt},
        {"dismissed prompt", SystemServices::ScriptError{-128, "User canceled.", "{}"}, Driver::Failure::canceled()},
        {"failed command", SystemServices::ScriptError{1, "/bin/cp: disk full", "{}"},
         Driver::Failure::message("/bin/cp: disk full")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        InstallerFixture fixture;
        const auto carried = fixture.carry("QuorviaMicrophone.driver");
        std::filesystem::permissions(carried / "Contents/Info.plist", std::filesystem::perms(0640));

        // The runner looks at the staged copy while the command would run.
        std::vector<std::string> stagedTree;
        // Filled in while the runner is called, because the staged copy is gone again by the time
        // install returns.
        std::string staged;
        std::vector<std::string> sources;
        auto context = fixture.context();
        context.executeScript = [&](const std::string& source) {
            sources.push_back(source);
            const auto command = SystemServices::shellCommandOfStatement(source);
            // The staging directory is expected to be the only entry in the temporary directory,
            // so the first entry is taken. It has to exist before the command is handed over.
            const auto entries = std::filesystem::directory_iterator(fixture.temp());
            const auto stagingDirectory = entries->path();
            staged = (stagingDirectory / "QuorviaMicrophone.driver").string();
            stagedTree = qvtest::treeListing(staged);
            const auto destination = (fixture.hal() / "QuorviaMicrophone.driver").string();
            // If the statement holds no command, the empty string makes the search fail as an
            // ordinary test failure, and the comparison below then fails as well.
            const auto temporary = temporaryFolderIn(command.value_or(""), destination);
            // The listing comes from the carried bundle, not from the staged copy, so the sizes
            // and digests in the command describe the source and a staged file that differs from
            // it could not vouch for itself.
            EXPECT_EQ(command, Driver::installCommand(staged, destination, temporary,
                                                      Driver::listCarriedBundle(carried)));
            EXPECT_EQ(stagingDirectory.filename().string().size(), 36u);
            return row.answer;
        };
        EXPECT_EQ(failureOf([&] { Driver::install(context); }), row.raised);
        EXPECT_EQ(sources.size(), 1u);
        EXPECT_EQ(stagedTree, qvtest::treeListing(carried));
        EXPECT_TRUE(std::filesystem::is_empty(fixture.temp()));
        // The runner only records, so a HAL directory that still does not exist shows that install
        // itself writes nothing there; that work is left to the command.
        EXPECT_FALSE(std::filesystem::exists(fixture.hal()));
    }
}

TEST(Install, EveryInstallStagesInADirectoryOfItsOwn) {
    InstallerFixture fixture;
    fixture.carry("QuorviaMicrophone.driver");
    RecordingRunner runner;
    for (int i = 0; i < 3; ++i) Driver::install(fixture.context(runner));
    ASSERT_EQ(runner.sources.size(), 3u);
    // Inequality does not carry over from pair to pair, so the first and third scripts need a
    // comparison of their own.
    EXPECT_NE(runner.sources[0], runner.sources[1]);
    EXPECT_NE(runner.sources[1], runner.sources[2]);
    EXPECT_NE(runner.sources[0], runner.sources[2]);
    // And in a temporary folder of its own inside the HAL directory.
    const auto destination = (fixture.hal() / "QuorviaMicrophone.driver").string();
    // A set drops duplicates, so three entries at the end mean three different folders.
    std::set<std::string> temporaryFolders;
    for (const auto& source : runner.sources) {
        temporaryFolders.insert(
            temporaryFolderIn(SystemServices::shellCommandOfStatement(source).value_or(""), destination));
    }
    EXPECT_EQ(temporaryFolders.size(), 3u);
}

// The file error an install raises while staging, as the user reads it.
std::string stagingFailureOf(const Driver::Context& context) {
    // Only a file error is caught. A Driver::Failure would leave this function and fail the test,
    // which keeps the two kinds of error apart.
    try {
        Driver::install(context);
    } catch (const std::filesystem::filesystem_error& error) {
        const std::string sentence = Driver::errorDescription(error);
        // The standard library's own what() text starts with these words, so finding them would
        // mean the raw exception text had reached the user.
        EXPECT_EQ(sentence.find("filesystem error"), std::string::npos) << sentence;
        return sentence;
    }
    // Reached only when install returns normally. The empty string then also fails the caller's
    // comparison with the expected sentence.
    ADD_FAILURE() << "staging did not raise the file error";
    return {};
}

TEST(Install, StagingFailuresRaiseTheFileErrorAndLeaveNothing) {
    {
        SCOPED_TRACE("temporary directory is a file");
        InstallerFixture fixture;
        fixture.carry("QuorviaMicrophone.driver");
        // A plain file takes the place of the directory at the same path, so creating a folder
        // beneath it fails with "Not a directory".
        std::filesystem::remove(fixture.temp());
        qvtest::writeFile(fixture.temp(), "in the way");
        EXPECT_EQ(stagingFailureOf(fixture.context()),
                  "Could not create a temporary folder in \u201C" + fixture.temp().string() +
                      "\u201D: Not a directory.");
        // Cleaning up after the failure must not remove or change what was already at that path.
        EXPECT_EQ(qvtest::readFile(fixture.temp()), "in the way");
    }
}

// Before any prompt or staging: the carried bundle must be a real folder of
// regular files with its Info.plist and executable; anything else is refused
// in one line naming it and what is wrong.
TEST(Install, RefusesACarriedBundleThatIsNotRealFilesBeforeAnyPrompt) {
    namespace fs = std::filesystem;
    struct Row {
        const char* what;
        // Damages a complete bundle in one way. The second path is a folder outside the bundle,
        // for the targets of links.
        std::function<void(const fs::path& carried, const fs::path& elsewhere)> arrange;
        std::string problem;
    };
    const std::vector<Row> rows = {
        {"the bundle is a link to a folder",
         [](const fs::path& carried, const fs::path& elsewhere) {
             // The complete bundle still exists behind the link, so a check that followed links
             // would find nothing wrong.
             fs::rename(carried, elsewhere / "tree.driver");
             fs::create_symlink(elsewhere / "tree.driver", carried);
         },
         "it is a link, not a folder"},
        {"the bundle is a plain file",
         [](const fs::path& carried, const fs::path&) {
             fs::remove_all(carried);
             qvtest::writeFile(carried, "abc");
         },
         "it is not a folder"},
        {"the executable is a link",
         [](const fs::path& carried, const fs::path& elsewhere) {
             qvtest::writeFile(elsewhere / "code", "code");
             fs::remove(carried / "Contents/MacOS/QuorviaMicrophone");
             fs::create_symlink(elsewhere / "code", carried / "Contents/MacOS/QuorviaMicrophone");
         },
         "Contents/MacOS/QuorviaMicrophone is a link"},
        {"the executable is missing",
         [](const fs::path& carried, const fs::path&) { fs::remove(carried / "Contents/MacOS/QuorviaMicrophone"); },
         "Contents/MacOS/QuorviaMicrophone is missing"},
        {"the Info.plist is a folder",
         [](const fs::path& carried, const fs::path&) {
             fs::remove(carried / "Contents/Info.plist");
             fs::create_directory(carried / "Contents/Info.plist");
         },
         "Contents/Info.plist is not a file"},
        {"the Info.plist names no executable",
         [](const fs::path& carried, const fs::path&) {
             // The key is present, but its value is a path: taken from Contents/MacOS, ../../x
             // leads to x at the top of the bundle. Such a value counts as naming no executable.
             qvtest::writeFile(carried / "Contents/Info.plist",
                               qvtest::infoPlistXml({{"CFBundleExecutable", "<string>../../x</string>"}}));
         },
         "its Info.plist names no executable"},
        {"a link deep inside",
         [](const fs::path& carried, const fs::path&) {
             // The target is a real file within the same bundle, and the link is refused all the
             // same.
             fs::create_symlink("en.lproj/Notes.txt", carried / "Contents/Resources/Notes.txt");
         },
         "Contents/Resources/Notes.txt is a link"},
        {"a named pipe inside",
         [](const fs::path& carried, const fs::path&) {
             // Opening a pipe for reading normally waits for a writer, so it has to be recognised
             // by its type before anything tries to read it. The assertion leaves only this
             // lambda, not the test.
             ASSERT_EQ(mkfifo((carried / "Contents/Resources/pipe").c_str(), 0600), 0);
         },
         "Contents/Resources/pipe is neither a file nor a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        InstallerFixture fixture;
        qvtest::TempDir elsewhere;
        const auto carried = fixture.carry("QuorviaMicrophone.driver");
        row.arrange(carried, elsewhere.path());
        RecordingRunner runner;
        // The row supplies only the middle of the sentence. The first row gives "This app's driver
        // QuorviaMicrophone.driver cannot be installed: it is a link, not a folder."
        EXPECT_EQ(failureOf([&] { Driver::install(fixture.context(runner)); }),
                  Driver::Failure::message("This app's driver QuorviaMicrophone.driver cannot be installed: " +
                                           row.problem + "."));
        EXPECT_TRUE(runner.sources.empty());
        EXPECT_TRUE(fs::is_empty(fixture.temp()));
        EXPECT_FALSE(fs::exists(fixture.hal()));
    }
}

// The listing root checks its copy against: every entry, parents first, each
// file with its size and SHA-256 as sha256sum prints it.
TEST(Install, ListsEveryEntryOfTheCarriedBundle) {
    InstallerFixture fixture;
    const auto carried = fixture.carry("QuorviaMicrophone.driver");
    // An empty file must still be listed, with size 0 and the digest of no bytes at all.
    qvtest::writeFile(carried / "Contents/Resources/empty", "");
    using Kind = Driver::BundleEntry::Kind;
    const auto plist = qvtest::readFile(carried / "Contents/Info.plist");
    // The empty path is the bundle itself. Folders have size 0 and no digest. Siblings are in
    // order of name, so "empty" comes before "en.lproj" because m sorts before n.
    const Driver::BundleListing expected = {
        {"", Kind::folder, 0, {}},
        {"Contents", Kind::folder, 0, {}},
        {"Contents/Info.plist", Kind::file, plist.size(), *SystemServices::sha256OfFile(carried / "Contents/Info.plist")},
        {"Contents/MacOS", Kind::folder, 0, {}},
        // As sha256sum prints them for "code", "" and "notes".
        {"Contents/MacOS/QuorviaMicrophone", Kind::file, 4,
         "5694d08a2e53ffcae0c3103e5ad6f6076abd960eb1f8a56577040bc1028f702b"},
        {"Contents/Resources", Kind::folder, 0, {}},
        {"Contents/Resources/empty", Kind::file, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"Contents/Resources/en.lproj", Kind::folder, 0, {}},
        {"Contents/Resources/en.lproj/Notes.txt", Kind::file, 5,
         "ab5aa97074c454a0632057e704220d9a6678fbf773a0a5806fc09b8173b07309"},
    };
    auto listing = Driver::listCarriedBundle(carried);
    // Stops the test on a different length, since the loop below uses one index for both lists.
    ASSERT_EQ(listing.size(), expected.size());
    for (size_t i = 0; i < listing.size(); ++i) EXPECT_EQ(listing[i], expected[i]) << expected[i].path;
}

TEST(Uninstall, RemovesTheInstalledCopyWithOneCommand) {
    InstallerFixture fixture;
    // An apostrophe ends a single-quoted shell word, so this name takes the path through the
    // awkward case of quoting.
    fixture.carry("A'B.driver");
    // What lies at the installed path need not be a bundle: its presence under the carried
    // driver's name is enough for uninstall to act.
    qvtest::writeFile(fixture.hal() / "A'B.driver", "even a plain file");
    RecordingRunner runner;
    Driver::uninstall(fixture.context(runner));
    ASSERT_EQ(runner.sources.size(), 1u);
    const auto installed = (fixture.hal() / "A'B.driver").string();
    const auto command = SystemServices::shellCommandOfStatement(runner.sources[0]);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, Driver::uninstallCommand(installed, temporaryFolderIn(*command, installed)));

    // There is no message this time, so the cancellation must be recognised by the code alone. The
    // recorded command never ran, so the file is still there and the second uninstall gets as far
    // as the runner again.
    runner.answer = SystemServices::ScriptError{-128, std::nullopt, "{}"};
    EXPECT_EQ(failureOf([&] { Driver::uninstall(fixture.context(runner)); }), Driver::Failure::canceled());
}

TEST(Uninstall, NothingInstalledOrNothingCarriedMeansNoPrompt) {
    {
        SCOPED_TRACE("nothing installed");
        InstallerFixture fixture;
        fixture.carry("QuorviaMicrophone.driver");
        // Another driver in the same folder must not be taken for the carried one.
        InstallerFixture::makeBundle(fixture.hal() / "Other.driver", qvtest::versionPlistXml("1.0", "5"));
        EXPECT_NO_THROW(Driver::uninstall(fixture.context()));
    }
    {
        SCOPED_TRACE("nothing carried");
        InstallerFixture fixture;
        // Without a carried bundle there is no name to look for, so even this installed driver is
        // left in place.
        InstallerFixture::makeBundle(fixture.hal() / "QuorviaMicrophone.driver", qvtest::versionPlistXml("1.0", "5"));
        EXPECT_NO_THROW(Driver::uninstall(fixture.context()));
        EXPECT_TRUE(std::filesystem::exists(fixture.hal() / "QuorviaMicrophone.driver"));
    }
}

}  // namespace
