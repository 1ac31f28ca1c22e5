// How paths enter the shell command and the command enters the script, and
// that a real shell hands every hostile name to its program as one argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include "plugin/Driver.h"
#include "HostileNames.h"
#include "InstallerFixture.h"
#include "system/ShellScriptStatement.h"

namespace {

// The path is wrapped in single quotes, inside which a shell takes everything literally except the
// single quote itself. Each of those becomes '\'' : close, an escaped quote, open again. An empty
// path must still give '', or the argument would vanish from the command.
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

// Only backslash and double quote are escaped; newlines and non-ASCII text pass unchanged. Quotes
// made by the shell quoting therefore get a second layer: the '\'' of a path stands as '\\'' in
// the script.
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

// The temporary folder carries the caller's token, so runs can have separate ones. The lock name
// has no such part: all destinations in one folder share one lock. Doubled and trailing slashes do
// not change the folder.
TEST(Quoting, TemporaryFolderAndLockLieInsideTheDestinationsFolder) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver", "/Library/Audio/Plug-Ins/HAL"},
        {"/a/b/HAL//X.driver/", "/a/b/HAL"},
        {"/X.driver", "/"},
    };
    for (const auto& [destination, folder] : rows) {
        // The root already ends in a slash; adding another would give "//".
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        EXPECT_EQ(Driver::temporaryFolderFor(destination, "U"), prefix + ".QuorviaMicrophoneInstaller-U") << destination;
        EXPECT_EQ(Driver::lockFileFor(destination), prefix + ".QuorviaMicrophone.lock") << destination;
    }
}

// Text as it stands inside the quoted script that the lock program runs.
std::string inLockedBody(const std::string& text) {
    // Paths inside the body are quoted twice, once for the inner shell and once as part of the sh
    // -c argument: '/x' becomes '\''/x'\''.
    std::string result;
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result;
}

// Each system's command names its own programs, flags and owner, and nothing
// of the other's; neither uses a form one of the two systems lacks. Every
// path is quoted. (What the command does is shown by running it: the install
// tests.)
TEST(Quoting, EachSystemsCommandUsesItsOwnPrograms) {
    // The entry with the empty path is the bundle itself. The file's size 12 and digest ab12 must
    // turn up again in the qv_file step expected below, and the folder Contents in the qv_only
    // step.
    const Driver::BundleListing listing = {
        {"", Driver::BundleEntry::Kind::folder, 0, {}},
        {"Contents", Driver::BundleEntry::Kind::folder, 0, {}},
        {"Contents/Info.plist", Driver::BundleEntry::Kind::file, 12, "ab12"},
    };
    // A space and a single quote in the paths make a missing or single layer of quoting show in
    // the comparison.
    const std::string source = "/Users/Jo Doe/tmp/A'B.driver";
    const std::string destination = "/H A L/A'B.driver";
    const std::string temporary = Driver::temporaryFolderFor(destination, "T");
    struct Row {
        const char* what;
        Driver::SystemPrograms programs;
        // The first install part must open the command and the others may stand anywhere in it;
        // the uninstall part must open its command; the absent texts may occur in neither.
        std::vector<std::string> installParts, uninstallParts, absent;
    };
    // The destination's folder is made under umask 022, so that other users can read it, and the
    // work after it runs under 077. Uninstall makes no folder and starts at 077. Both lock
    // programs wait up to 60 seconds; -E 75 gives flock the status that lockf uses for a lock it
    // could not get.
    const std::vector<Row> rows = {
        {"Mac",
         Driver::SystemPrograms::mac(),
         {"umask 022 && /bin/mkdir -p '/H A L' && umask 077 && { /usr/bin/lockf -k -t 60 '/H A L/.QuorviaMicrophone.lock' /bin/sh -c '",
          inLockedBody("/bin/cp -RX '/Users/Jo Doe/tmp/A'\\''B.driver' '/H A L/.QuorviaMicrophoneInstaller-T/new'"),
          inLockedBody("/usr/sbin/chown -R root:wheel '/H A L/.QuorviaMicrophoneInstaller-T/new'"),
          inLockedBody("/usr/bin/codesign --verify --strict '/H A L/.QuorviaMicrophoneInstaller-T/new'"),
          inLockedBody("/usr/bin/shasum -a 256 < \"$1\""),
          inLockedBody("qv_file '/H A L/.QuorviaMicrophoneInstaller-T/new/Contents/Info.plist' 'A'\\''B.driver/Contents/Info.plist' 12 'ab12'"),
          inLockedBody("qv_only '/H A L/.QuorviaMicrophoneInstaller-T/new' 'A'\\''B.driver' 'Contents'")},
         {"umask 077 && { /usr/bin/lockf -k -t 60 '/H A L/.QuorviaMicrophone.lock' /bin/sh -c '"},
         {"flock", "sha256sum", "/bin/chown", "root:root"}},
        {"other systems",
         Driver::SystemPrograms::others(),
         {"umask 022 && /bin/mkdir -p '/H A L' && umask 077 && { /usr/bin/flock -w 60 -E 75 '/H A L/.QuorviaMicrophone.lock' /bin/sh -c '",
          inLockedBody("/bin/cp -R '/Users/Jo Doe/tmp/A'\\''B.driver' '/H A L/.QuorviaMicrophoneInstaller-T/new'"),
          inLockedBody("/bin/chown -R root:root '/H A L/.QuorviaMicrophoneInstaller-T/new'"),
          inLockedBody("/usr/bin/sha256sum < \"$1\"")},
         {"umask 077 && { /usr/bin/flock -w 60 -E 75 '/H A L/.QuorviaMicrophone.lock' /bin/sh -c '"},
         {"-RX", "/usr/sbin/chown", "wheel", "lockf", "shasum", "codesign"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto install = Driver::installCommand(source, destination, temporary, listing, row.programs);
        const auto uninstall = Driver::uninstallCommand(destination, temporary, row.programs);
        for (const auto& part : row.installParts) EXPECT_NE(install.find(part), std::string::npos) << part << "\n" << install;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(install.rfind(row.installParts.front(), 0), 0u) << install;
        for (const auto& part : row.uninstallParts) EXPECT_EQ(uninstall.rfind(part, 0), 0u) << uninstall;
        for (const auto& command : {install, uninstall}) {
            for (const auto& part : row.absent) EXPECT_EQ(command.find(part), std::string::npos) << part << "\n" << command;
            // GNU and BSD tools differ in these or lack them: mv -T and -printf are GNU forms, and
            // stat takes different options on each.
            for (const std::string part : {"stat ", "-printf", "mv -T", "find "}) {
                EXPECT_EQ(command.find(part), std::string::npos) << part << "\n" << command;
            }
        }
    }
    // The destination's folder is the root: it is not made again below itself.
    EXPECT_EQ(Driver::installCommand("/s/X.driver", "/X.driver", "/.T", listing).rfind("umask 022 && /bin/mkdir -p '/' && ", 0),
              0u);
}

// Decoding must undo privilegedScript exactly, so each command has to come back byte for byte. The
// hostile name stands in source, destination and temporary folder alike; the listing can be empty
// because only the text matters here.
TEST(ShellScriptStatement, AcceptsOnlyTheOneFormAndDecodesItsLiteral) {
    for (const auto& name : qvtest::hostileNames()) {
        const std::string command =
            Driver::installCommand("/tmp/" + name.text, "/HAL/" + name.text, "/." + name.text + ".tmp", {});
        EXPECT_EQ(SystemServices::shellCommandOfStatement(Driver::privilegedScript(command)), command) << name.what;
    }
    // Each entry is one step away from the accepted form: a missing or extended privileges clause,
    // blank space at either end, a bare quote inside the literal, or an escape other than the two
    // that scriptLiteral writes. In the "a\" entry the backslash escapes the closing quote, so the
    // literal never ends.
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

// The script lacks the privileges clause, so it must be refused before any shell sees it.
TEST(ShellScriptStatement, RunnerRefusesOtherScripts) {
    const auto error = SystemServices::executeScript("do shell script \"touch QV_CANARY\"");
    ASSERT_TRUE(error.has_value());
    // -128 would be taken for a dismissed prompt and hide the refusal as a cancellation.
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
    // The directory name is hostile too: every way of breaking out of the quotes would create the
    // canary.
    const auto hostileDir = dir.path() / "tmp 'it''s' \"q\" \\ $(touch QV_CANARY) `touch QV_CANARY`; touch QV_CANARY\nü";
    std::filesystem::create_directories(hostileDir);
    const auto previous = std::filesystem::current_path();
    // The canary's name is relative, so a command that broke out would create it in the working
    // directory, where the emptiness check below finds it.
    std::filesystem::current_path(hostileDir);
    for (const auto& name : qvtest::hostileNames()) {
        SCOPED_TRACE(name.what);
        const auto out = hostileDir / "arguments";
        const std::string path = (hostileDir / name.text).string();
        // printf repeats its format for each argument and ends each with a NUL. A name split in
        // two would add a NUL, and one that vanished would leave one out.
        const std::string command = "/usr/bin/printf '%s\\0' " + Driver::quoted(path) + " " +
                                    Driver::quoted(name.text) + " > " + Driver::quoted(out.string());
        Driver::runPrivileged(command, Driver::Context::system());
        // No argument can contain a NUL, so the bytes show without doubt where each one ended.
        EXPECT_EQ(qvtest::readFile(out), path + '\0' + name.text + '\0');
        // The output file has to go first, or the directory would not be empty even after a clean
        // run.
        std::filesystem::remove(out);
        EXPECT_TRUE(std::filesystem::is_empty(hostileDir));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / qvtest::kCanary));
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow and before the temporary directory goes.
    std::filesystem::current_path(previous);
}

}  // namespace
