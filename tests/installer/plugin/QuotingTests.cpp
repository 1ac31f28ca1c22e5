// How paths enter the shell command and the command enters the script, and
// that a real shell hands every hostile name to its program as one argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include "plugin/Driver.h"
#include "HostileNames.h"
#include "InstallerFixture.h"
#include "system/ShellScriptStatement.h"

namespace {

TEST(Quoting, QuotedFormOfPaths) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/Library/Audio/Plug-Ins/HAL", "'/Library/Audio/Plug-Ins/HAL'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"A'B.driver", "'A'\\''B.driver'"},
        {"''", "''\\'''\\'''"},
        {"$(x) `y` \"z\" \\ ;\n", "'$(x) `y` \"z\" \\ ;\n'"},
    };
    for (const auto& [path, expected] : rows) EXPECT_EQ(Driver::quoted(path), expected) << path;
}

TEST(Quoting, ScriptLiteralForm) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/bin/rm -rf '/x'", "/bin/rm -rf '/x'"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        // Backslashes first, so the one added before the quote stays single.
        {"\\\"", "\\\\\\\""},
        {"'A'\\''B.driver'", "'A'\\\\''B.driver'"},
        {"line\nbreak é", "line\nbreak é"},
    };
    for (const auto& [command, expected] : rows) EXPECT_EQ(Driver::scriptLiteral(command), expected) << command;
    EXPECT_EQ(Driver::privilegedScript("/bin/echo \"hi\""),
              "do shell script \"/bin/echo \\\"hi\\\"\" with administrator privileges");
}

TEST(Quoting, TemporaryFolderLiesBesideTheDestinationsFolder) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver", "/Library/Audio/Plug-Ins/.QuorviaMicrophoneInstaller-U"},
        {"/a/b/HAL//X.driver/", "/a/b/.QuorviaMicrophoneInstaller-U"},
        {"/HAL/X.driver", "/.QuorviaMicrophoneInstaller-U"},
        {"/X.driver", "/.QuorviaMicrophoneInstaller-U"},
    };
    for (const auto& [destination, expected] : rows) {
        EXPECT_EQ(Driver::temporaryFolderFor(destination, "U"), expected) << destination;
    }
}

// The whole command, as the shell reads it. Every path is quoted; the copy
// is made, owned and given its modes in the temporary folder, renamed into
// place only when complete, and the audio server is ended last.
TEST(Quoting, InstallCommandForPaths) {
    const std::string endAudioServer =
        "{ /usr/bin/killall -9 coreaudiod || { /usr/bin/pgrep -x coreaudiod >/dev/null; [ $? -eq 1 ]; }; }";
    struct Row {
        std::string source, destination, temporary, command;
    };
    const std::vector<Row> rows = {
        {"/tmp/1F0C/QuorviaMicrophone.driver", "/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver",
         "/Library/Audio/Plug-Ins/.T",
         "umask 022 && /bin/mkdir -p '/Library/Audio/Plug-Ins/HAL' && /bin/mkdir '/Library/Audio/Plug-Ins/.T'"
         " && { { /bin/cp -RX '/tmp/1F0C/QuorviaMicrophone.driver' '/Library/Audio/Plug-Ins/.T/new'"
         " && /usr/sbin/chown -R root:wheel '/Library/Audio/Plug-Ins/.T/new'"
         " && /bin/chmod -R u=rwX,go=rX '/Library/Audio/Plug-Ins/.T/new'"
         " && { ! { [ -e '/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver' ]"
         " || [ -L '/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver' ]; }"
         " || /bin/mv '/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver' '/Library/Audio/Plug-Ins/.T/old'; }"
         " && { /bin/mv '/Library/Audio/Plug-Ins/.T/new' '/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver'"
         " || { ! { [ -e '/Library/Audio/Plug-Ins/.T/old' ] || [ -L '/Library/Audio/Plug-Ins/.T/old' ]; }"
         " || /bin/mv '/Library/Audio/Plug-Ins/.T/old' '/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver';"
         " false; }; }; }"
         " || { { [ -e '/Library/Audio/Plug-Ins/.T/old' ] || [ -L '/Library/Audio/Plug-Ins/.T/old' ]; }"
         " || /bin/rm -rf '/Library/Audio/Plug-Ins/.T'; false; }; }"
         " && { /bin/rm -rf '/Library/Audio/Plug-Ins/.T'; " + endAudioServer + "; }"},
        {"/Users/Jo Doe/tmp/A'B.driver", "/H A L/A'B.driver", "/.t'mp",
         "umask 022 && /bin/mkdir -p '/H A L' && /bin/mkdir '/.t'\\''mp'"
         " && { { /bin/cp -RX '/Users/Jo Doe/tmp/A'\\''B.driver' '/.t'\\''mp/new'"
         " && /usr/sbin/chown -R root:wheel '/.t'\\''mp/new' && /bin/chmod -R u=rwX,go=rX '/.t'\\''mp/new'"
         " && { ! { [ -e '/H A L/A'\\''B.driver' ] || [ -L '/H A L/A'\\''B.driver' ]; }"
         " || /bin/mv '/H A L/A'\\''B.driver' '/.t'\\''mp/old'; }"
         " && { /bin/mv '/.t'\\''mp/new' '/H A L/A'\\''B.driver'"
         " || { ! { [ -e '/.t'\\''mp/old' ] || [ -L '/.t'\\''mp/old' ]; }"
         " || /bin/mv '/.t'\\''mp/old' '/H A L/A'\\''B.driver'; false; }; }; }"
         " || { { [ -e '/.t'\\''mp/old' ] || [ -L '/.t'\\''mp/old' ]; } || /bin/rm -rf '/.t'\\''mp'; false; }; }"
         " && { /bin/rm -rf '/.t'\\''mp'; " + endAudioServer + "; }"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Driver::installCommand(row.source, row.destination, row.temporary), row.command);
    }
    // The destination's folder is the root: it is not made again below itself.
    EXPECT_EQ(Driver::installCommand("/s/X.driver", "/X.driver", "/.T").rfind(
                  "umask 022 && /bin/mkdir -p '/' && /bin/mkdir '/.T' && { { /bin/cp -RX '/s/X.driver' '/.T/new'", 0),
              0u);
    EXPECT_EQ(Driver::uninstallCommand("/Library/Audio/Plug-Ins/HAL/A'B.driver", "/Library/Audio/Plug-Ins/.T"),
              "{ ! { [ -e '/Library/Audio/Plug-Ins/HAL/A'\\''B.driver' ] || [ -L '/Library/Audio/Plug-Ins/HAL/A'\\''B.driver' ]; }"
              " || /bin/mv '/Library/Audio/Plug-Ins/HAL/A'\\''B.driver' '/Library/Audio/Plug-Ins/.T'; }"
              " && { /bin/rm -rf '/Library/Audio/Plug-Ins/.T'; " + endAudioServer + "; }");
}

TEST(ShellScriptStatement, AcceptsOnlyTheOneFormAndDecodesItsLiteral) {
    for (const auto& name : qvtest::hostileNames()) {
        const std::string command =
            Driver::installCommand("/tmp/" + name.text, "/HAL/" + name.text, "/." + name.text + ".tmp");
        EXPECT_EQ(SystemServices::shellCommandOfStatement(Driver::privilegedScript(command)), command) << name.what;
    }
    const std::vector<std::string> refused = {
        "do shell script \"ls\"",
        "do shell script \"ls\" with administrator privileges\n",
        " do shell script \"ls\" with administrator privileges",
        "do shell script \"ls\" with administrator privileges user name \"root\"",
        "do shell script \"a\"b\" with administrator privileges",
        "do shell script \"a\\nb\" with administrator privileges",
        "do shell script \"a\\\" with administrator privileges",
        "do shell script \"ls\" & \"x\" with administrator privileges",
        "display dialog \"ls\" with administrator privileges",
        "",
    };
    for (const auto& source : refused) EXPECT_EQ(SystemServices::shellCommandOfStatement(source), std::nullopt) << source;
}

TEST(ShellScriptStatement, RunnerRefusesOtherScripts) {
    const auto error = SystemServices::executeScript("do shell script \"touch QV_CANARY\"");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->number, -128);
    EXPECT_TRUE(error->message.has_value());
    EXPECT_FALSE(std::filesystem::exists(qvtest::kCanary));
}

// The whole road of a path: quoted into a command, the command into the
// script, the script through the stand-in runner, the command through a real
// /bin/sh, and out as printf's arguments.
TEST(Quoting, RealShellHandsEachHostileNameOverAsOneArgument) {
    if (geteuid() != 0) GTEST_SKIP() << "the stand-in runner needs root to run the shell without pkexec";
    qvtest::TempDir dir;
    const auto hostileDir = dir.path() / "tmp 'it''s' \"q\" \\ $(touch QV_CANARY) `touch QV_CANARY`; touch QV_CANARY\nü";
    std::filesystem::create_directories(hostileDir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(hostileDir);
    for (const auto& name : qvtest::hostileNames()) {
        SCOPED_TRACE(name.what);
        const auto out = hostileDir / "arguments";
        const std::string path = (hostileDir / name.text).string();
        const std::string command = "/usr/bin/printf '%s\\0' " + Driver::quoted(path) + " " +
                                    Driver::quoted(name.text) + " > " + Driver::quoted(out.string());
        Driver::runPrivileged(command, Driver::Context::system());
        EXPECT_EQ(qvtest::readFile(out), path + '\0' + name.text + '\0');
        std::filesystem::remove(out);
        EXPECT_TRUE(std::filesystem::is_empty(hostileDir));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / qvtest::kCanary));
    }
    std::filesystem::current_path(previous);
}

}  // namespace
