// What a privileged run raises for each answer of the script runner, and how
// the stand-in runner reports the shell's end as the platform would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "plugin/Driver.h"
#include "InstallerFixture.h"
#include "system/PrivilegedShell.h"

namespace {

using SystemServices::ScriptError;

using qvtest::failureOf;

// Each row plants one answer in the recording runner and expects the matching failure. The number
// is looked at first: -128 means canceled, with or without a message. Any other answer becomes its
// message, even an empty one, and only an answer with no message falls back to its description. So
// {5, none, "{NSAppleScriptErrorNumber = 5;}"} raises the description text, while {1, "", "{1}"}
// raises "".
TEST(RunPrivileged, MapsTheErrorDictionary) {
    struct Row {
        std::string what;
        // Empty when the script succeeded; otherwise number, message and description, in that
        // order.
        std::optional<ScriptError> answer;
        std::optional<Driver::Failure> raised;
    };
    const std::vector<Row> rows = {
        {"success", std::nullopt, std::nullopt},
        {"dismissed prompt", ScriptError{-128, "User canceled.", "{-128}"}, Driver::Failure::canceled()},
        {"dismissed prompt without message", ScriptError{-128, std::nullopt, "{-128}"}, Driver::Failure::canceled()},
        {"failed command", ScriptError{1, "cp: /x: No space left on device", "{1}"},
         Driver::Failure::message("cp: /x: No space left on device")},
        {"message without number", ScriptError{std::nullopt, "went wrong", "{...}"},
         Driver::Failure::message("went wrong")},
        {"another negative number", ScriptError{-127, "not canceled", "{-127}"},
         Driver::Failure::message("not canceled")},
        {"neither number nor message", ScriptError{std::nullopt, std::nullopt, "{NSAppleScriptErrorBriefMessage = x;}"},
         Driver::Failure::message("{NSAppleScriptErrorBriefMessage = x;}")},
        {"another number, no message", ScriptError{5, std::nullopt, "{NSAppleScriptErrorNumber = 5;}"},
         Driver::Failure::message("{NSAppleScriptErrorNumber = 5;}")},
        {"empty message is still a message", ScriptError{1, "", "{1}"}, Driver::Failure::message("")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so that the single recorded source checked below belongs to this
        // row alone.
        qvtest::InstallerFixture fixture;
        qvtest::RecordingRunner runner{{}, row.answer};
        const auto context = fixture.context(runner);
        // The result is empty when nothing was thrown, so the success row is checked by the same
        // comparison. The command holds both a double quote and a backslash, to show the escaping
        // on the way to the runner.
        EXPECT_EQ(failureOf([&] { Driver::runPrivileged("/bin/echo \"a\\b\"", context); }), row.raised);
        // Exactly one run, whatever the answer: a failure or a dismissed prompt is not tried
        // again. It must be an ASSERT, because the next line reads element 0.
        ASSERT_EQ(runner.sources.size(), 1u);
        EXPECT_EQ(runner.sources[0], "do shell script \"/bin/echo \\\"a\\\\b\\\"\" with administrator privileges");
    }
}

// Covers only the translation of an outcome into an error; no shell is started. Status 126 becomes
// -128 only when pkexec was used, since pkexec gives 126 for a dismissed dialog, whereas a shell
// gives it for a command it cannot execute.
TEST(StandInRunner, ReportsTheShellsEndLikeThePlatform) {
    struct Row {
        std::string what;
        // In order: whether pkexec was used, the exit status, the ending signal, the error output,
        // and the reason the shell could not start.
        SystemServices::ShellOutcome outcome;
        // Number and message are both empty only in the rows that expect success.
        std::optional<long long> number;
        std::optional<std::string> message;
    };
    using O = SystemServices::ShellOutcome;
    // The last newline of the error output is dropped and inner ones stay: "a\nb: No such file\n"
    // ends as "a\nb: No such file". A signal is numbered as shells do it, 128 + 9 = 137. Error
    // output beside status 0 is no error.
    const std::vector<Row> rows = {
        {"success", O{false, 0, {}, "warning on stderr\n", {}}, std::nullopt, std::nullopt},
        {"success through pkexec", O{true, 0, {}, "", {}}, std::nullopt, std::nullopt},
        {"dismissed pkexec dialog", O{true, 126, {}, "Error executing command\n", {}}, -128, "User canceled."},
        {"126 without pkexec is the command's own", O{false, 126, {}, "sh: x: Permission denied\n", {}}, 126,
         "sh: x: Permission denied"},
        {"pkexec not authorized", O{true, 127, {}, "Not authorized\n", {}}, 127, "Not authorized"},
        {"error output as message", O{false, 1, {}, "/bin/cp: a\nb: No such file\n", {}}, 1,
         "/bin/cp: a\nb: No such file"},
        {"no error output", O{false, 3, {}, "", {}}, 3, "The command exited with status 3."},
        {"ended by a signal", O{false, {}, SIGKILL, "", {}}, 128 + SIGKILL, "The command was ended by signal 9."},
        {"could not start", O{false, {}, {}, "", std::string("No such file or directory")}, -1,
         "The shell could not be started: No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto error = SystemServices::scriptErrorOf(row.outcome);
        if (!row.number && !row.message) {
            EXPECT_EQ(error, std::nullopt);
            continue;
        }
        // Stops here if there is no error, since the lines below dereference it.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number, row.number);
        EXPECT_EQ(error->message, row.message);
        // The description is what a privileged run raises when there is no message, so it must
        // hold some text in every error.
        EXPECT_FALSE(error->description.empty());
    }
}

// Goes through the real system context, so the commands below are truly run, as root.
TEST(StandInRunner, RunsTheCommandWithARealShell) {
    if (geteuid() != 0) GTEST_SKIP() << "the stand-in runner needs root to run the shell without pkexec";
    const auto& system = Driver::Context::system();
    EXPECT_NO_THROW(Driver::runPrivileged("/bin/true && /bin/echo ignored output", system));
    // The expected text is the wording of GNU ls in an untranslated locale; another ls or another
    // language gives a different message.
    EXPECT_EQ(failureOf([&] { Driver::runPrivileged("/bin/ls /nonexistent-qv-path", system); }),
              Driver::Failure::message("/bin/ls: cannot access '/nonexistent-qv-path': No such file or directory"));
    // The command writes no error output, so the message is made from its exit status.
    EXPECT_EQ(failureOf([&] { Driver::runPrivileged("/bin/true && exit 4", system); }),
              Driver::Failure::message("The command exited with status 4."));
    // A later step does not run after a failed one.
    qvtest::TempDir dir;
    // Would be created only if the shell went on past the failing step.
    const auto later = dir.path() / "later";
    EXPECT_TRUE(failureOf([&] {
        Driver::runPrivileged("/bin/false && /usr/bin/touch " + Driver::quoted(later.string()), system);
    }).has_value());
    EXPECT_FALSE(std::filesystem::exists(later));
}

// Text the platform cannot make a script of is a failure with a message, and
// nothing runs; on the Mac a nil script would otherwise count as a success.
TEST(StandInRunner, RefusesTextThatIsNoScriptAndRunsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "the stand-in runner needs root to run the shell without pkexec";
    qvtest::TempDir dir;
    // The name is appended inside the quotes, so the bad bytes become part of a file name. A
    // command that did run would leave a file in the directory, which is how the test notices it.
    const auto touch = [&](const std::string& name) {
        return "/usr/bin/touch " + Driver::quoted((dir.path() / "ran").string() + name);
    };
    struct Row {
        std::string what;
        std::string command;
        bool runs;
    };
    // In the NUL row the text before the NUL is a complete touch command. If the text were cut
    // there, as a C string is, the file ran-a would appear and the row would fail.
    const std::vector<Row> rows = {
        {"UTF-8 beyond ASCII", touch("-Gr\u00f6\u00dfe"), true},
        {"a byte that is no UTF-8", touch("-\xFF"), false},
        {"a truncated sequence", touch("-\xC3"), false},
        {"an overlong form", touch("-\xC0\xAF"), false},
        {"a surrogate", touch("-\xED\xA0\x80"), false},
        {"a NUL character", touch("-a") + std::string(1, '\0') + "; /bin/false", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Called directly first, so that the whole error can be compared; runPrivileged hands on
        // only the message.
        const auto error = SystemServices::executeScript(Driver::privilegedScript(row.command));
        if (row.runs) {
            EXPECT_EQ(error, std::nullopt);
        } else {
            EXPECT_EQ(error, SystemServices::unusableSourceError());
            EXPECT_EQ(failureOf([&] { Driver::runPrivileged(row.command, Driver::Context::system()); }),
                      Driver::Failure::message(*SystemServices::unusableSourceError().message));
        }
        // Empty exactly when the row must not run.
        EXPECT_EQ(std::filesystem::is_empty(dir.path()), !row.runs);
        // Clears what a running row left, or the next row would find the directory filled and
        // fail.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
    }
}

}  // namespace
