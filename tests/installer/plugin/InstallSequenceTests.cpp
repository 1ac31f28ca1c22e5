// The order of work in install and uninstall, with a runner that records the
// script instead of running it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "plugin/Driver.h"
#include "plugin/ErrorDescription.h"
#include "InstallerFixture.h"
#include "system/ShellScriptStatement.h"

namespace {

using qvtest::InstallerFixture;
using qvtest::RecordingRunner;

using qvtest::failureOf;

// The temporary folder a command names: beside the destination's folder,
// named by a UUID of its own.
std::string temporaryFolderIn(const std::string& command, const std::string& destination) {
    const std::string beside = Driver::temporaryFolderFor(destination, "");
    const auto at = command.find(beside);
    EXPECT_NE(at, std::string::npos) << command;
    if (at == std::string::npos) return beside;
    const std::string uuid = command.substr(at + beside.size(), 36);
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << uuid;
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
        std::optional<SystemServices::ScriptError> answer;
        std::optional<Driver::Failure> raised;
    };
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
        std::string staged;
        std::vector<std::string> sources;
        auto context = fixture.context();
        context.executeScript = [&](const std::string& source) {
            sources.push_back(source);
            const auto command = SystemServices::shellCommandOfStatement(source);
            const auto entries = std::filesystem::directory_iterator(fixture.temp());
            const auto stagingDirectory = entries->path();
            staged = (stagingDirectory / "QuorviaMicrophone.driver").string();
            stagedTree = qvtest::treeListing(staged);
            const auto destination = (fixture.hal() / "QuorviaMicrophone.driver").string();
            const auto temporary = temporaryFolderIn(command.value_or(""), destination);
            EXPECT_EQ(command, Driver::installCommand(staged, destination, temporary));
            EXPECT_EQ(stagingDirectory.filename().string().size(), 36u);
            return row.answer;
        };
        EXPECT_EQ(failureOf([&] { Driver::install(context); }), row.raised);
        EXPECT_EQ(sources.size(), 1u);
        EXPECT_EQ(stagedTree, qvtest::treeListing(carried));
        EXPECT_TRUE(std::filesystem::is_empty(fixture.temp()));
        EXPECT_FALSE(std::filesystem::exists(fixture.hal()));
    }
}

TEST(Install, EveryInstallStagesInADirectoryOfItsOwn) {
    InstallerFixture fixture;
    fixture.carry("QuorviaMicrophone.driver");
    RecordingRunner runner;
    for (int i = 0; i < 3; ++i) Driver::install(fixture.context(runner));
    ASSERT_EQ(runner.sources.size(), 3u);
    EXPECT_NE(runner.sources[0], runner.sources[1]);
    EXPECT_NE(runner.sources[1], runner.sources[2]);
    EXPECT_NE(runner.sources[0], runner.sources[2]);
    // And in a temporary folder of its own beside the HAL directory.
    const auto destination = (fixture.hal() / "QuorviaMicrophone.driver").string();
    std::set<std::string> temporaryFolders;
    for (const auto& source : runner.sources) {
        temporaryFolders.insert(
            temporaryFolderIn(SystemServices::shellCommandOfStatement(source).value_or(""), destination));
    }
    EXPECT_EQ(temporaryFolders.size(), 3u);
}

// The file error an install raises while staging, as the user reads it.
std::string stagingFailureOf(const Driver::Context& context) {
    try {
        Driver::install(context);
    } catch (const std::filesystem::filesystem_error& error) {
        const std::string sentence = Driver::errorDescription(error);
        EXPECT_EQ(sentence.find("filesystem error"), std::string::npos) << sentence;
        return sentence;
    }
    ADD_FAILURE() << "staging did not raise the file error";
    return {};
}

TEST(Install, StagingFailuresRaiseTheFileErrorAndLeaveNothing) {
    {
        SCOPED_TRACE("temporary directory is a file");
        InstallerFixture fixture;
        fixture.carry("QuorviaMicrophone.driver");
        std::filesystem::remove(fixture.temp());
        qvtest::writeFile(fixture.temp(), "in the way");
        EXPECT_EQ(stagingFailureOf(fixture.context()),
                  "Could not create a temporary folder in \u201C" + fixture.temp().string() +
                      "\u201D: Not a directory.");
        EXPECT_EQ(qvtest::readFile(fixture.temp()), "in the way");
    }
    {
        SCOPED_TRACE("copy into the staging directory fails");
        InstallerFixture fixture;
        const auto carried = fixture.carry("QuorviaMicrophone.driver");
        // A named pipe cannot be copied, even by root.
        ASSERT_EQ(mkfifo((carried / "Contents/Resources/pipe").c_str(), 0600), 0);
        const std::string sentence = stagingFailureOf(fixture.context());
        EXPECT_EQ(sentence.rfind("Could not copy \u201CQuorviaMicrophone.driver\u201D to the temporary folder: ", 0),
                  0u) << sentence;
        EXPECT_TRUE(std::filesystem::is_empty(fixture.temp()));
        EXPECT_FALSE(std::filesystem::exists(fixture.hal()));
    }
}

TEST(Uninstall, RemovesTheInstalledCopyWithOneCommand) {
    InstallerFixture fixture;
    fixture.carry("A'B.driver");
    qvtest::writeFile(fixture.hal() / "A'B.driver", "even a plain file");
    RecordingRunner runner;
    Driver::uninstall(fixture.context(runner));
    ASSERT_EQ(runner.sources.size(), 1u);
    const auto installed = (fixture.hal() / "A'B.driver").string();
    const auto command = SystemServices::shellCommandOfStatement(runner.sources[0]);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, Driver::uninstallCommand(installed, temporaryFolderIn(*command, installed)));

    runner.answer = SystemServices::ScriptError{-128, std::nullopt, "{}"};
    EXPECT_EQ(failureOf([&] { Driver::uninstall(fixture.context(runner)); }), Driver::Failure::canceled());
}

TEST(Uninstall, NothingInstalledOrNothingCarriedMeansNoPrompt) {
    {
        SCOPED_TRACE("nothing installed");
        InstallerFixture fixture;
        fixture.carry("QuorviaMicrophone.driver");
        InstallerFixture::makeBundle(fixture.hal() / "Other.driver", qvtest::versionPlistXml("1.0", "5"));
        EXPECT_NO_THROW(Driver::uninstall(fixture.context()));
    }
    {
        SCOPED_TRACE("nothing carried");
        InstallerFixture fixture;
        InstallerFixture::makeBundle(fixture.hal() / "QuorviaMicrophone.driver", qvtest::versionPlistXml("1.0", "5"));
        EXPECT_NO_THROW(Driver::uninstall(fixture.context()));
        EXPECT_TRUE(std::filesystem::exists(fixture.hal() / "QuorviaMicrophone.driver"));
    }
}

}  // namespace
