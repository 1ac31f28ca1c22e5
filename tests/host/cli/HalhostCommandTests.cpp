// The halhost command as a user runs it: list as text and as JSON against
// the built bundle, its errors, and serve's life until a signal.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "DriverCopy.h"
#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::runProgram;
using qvtest::TempDir;

// Runs the halhost program as a child process and compares its exit status, standard output and
// standard error with whole texts or telling fragments. Commands that finish by themselves go
// through runProgram. Servers are held in a RunningProgram, and most of those tests wait for a
// known output line before they send a signal, so that startup is over when the signal lands. The
// HAL folder is usually a link to the built bundle, or a copy where a test needs two bundles or a
// changed Info.plist. Expected names, UIDs and paths come from build macros, so they follow the
// build's configuration.
const std::string kHalhost = QV_HALHOST;
const fs::path kBuiltBundle = QV_DRIVER_BUNDLE_DIR;
const std::string kMicrophone = QV_MICROPHONE_NAME;
const std::string kMicrophoneUID = QV_UID_PREFIX ".virtualmicrophone";
// The microphone's UID is a prefix of this one, so a plain search for the shorter UID also matches
// here.
const std::string kFeedUID = QV_UID_PREFIX ".virtualmicrophone.feed";
const std::string kFormat = "48000 Hz, 2 ch, 32-bit float, interleaved";

// A HAL directory holding the built bundle.
class BuiltHal {
public:
    // The link's name, not the target's, is what serve prints after "from". Because the link leads
    // to the real build product, a test that edits the bundle must copy it instead.
    BuiltHal() { fs::create_directory_symlink(kBuiltBundle, dir_.path() / "QuorviaMicrophone.driver"); }
    std::string path() const { return dir_.path().string(); }

private:
    // Tests declare their BuiltHal before the server, so the server object is destroyed first and
    // the folder outlives it.
    TempDir dir_;
};

// Matches may overlap, because each search resumes one character after the last hit: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The value of the first "label   value" line of the text.
std::string factOf(const std::string& text, const std::string& label) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(' ');
        // The space after the label is part of the comparison, so "hidden" does not match a longer
        // word that begins with it. A line too short to hold both compares unequal and is skipped.
        if (start == std::string::npos || line.compare(start, label.size() + 1, label + " ") != 0) continue;
        const auto value = line.find_first_not_of(' ', start + label.size());
        return value == std::string::npos ? "" : line.substr(value);
    }
    // The marker equals no expected value, so a missing label fails the comparison and the failure
    // output names it.
    return "<no " + label + ">";
}

TEST(HalhostList, ShowsTheTreeAsText) {
    const BuiltHal hal;
    const auto run = runProgram({kHalhost, "list", "--hal", hal.path()});

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto& out = run.out;
    EXPECT_NE(out.find("device 2 \"" + kMicrophone + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("device 4 \"" + kMicrophone + " Feed\""), std::string::npos) << out;
    // The line break ends the match at the whole UID; without it the Feed's longer UID would
    // satisfy this check too.
    EXPECT_NE(out.find(kMicrophoneUID + "\n"), std::string::npos);
    EXPECT_NE(out.find(kFeedUID + "\n"), std::string::npos);
    // One for the plug-in and one for each of its two devices.
    EXPECT_EQ(occurrences(out, "Tessoray Studios"), 3u);
    EXPECT_NE(out.find("stream 3 (input)"), std::string::npos);
    EXPECT_NE(out.find("stream 5 (output)"), std::string::npos);
    EXPECT_EQ(occurrences(out, kFormat), 8u) << "virtual, physical and both available lists of two streams";
    // The microphone is visible and the Feed hidden, in that order.
    const auto microphone = out.find("device 2");
    const auto feed = out.find("device 4");
    // This has to stop the test, since the subtraction below would wrap if the Feed came first. A
    // missing microphone gives npos, the largest value, and fails here as well.
    ASSERT_LT(microphone, feed);
    // factOf returns the first match only, so each device's section is cut out before it is asked;
    // searching the whole text would give the microphone's value for both.
    EXPECT_EQ(factOf(out.substr(microphone, feed - microphone), "hidden"), "no");
    EXPECT_EQ(factOf(out.substr(microphone, feed - microphone), "can be default"), "yes");
    EXPECT_EQ(factOf(out.substr(feed), "hidden"), "yes");
    EXPECT_EQ(factOf(out.substr(feed), "clock domain"), "'QVqv'");
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
}

TEST(HalhostList, JsonHasTheSameFacts) {
    const BuiltHal hal;
    const auto run = runProgram({kHalhost, "list", "--json", "--hal", hal.path()});

    ASSERT_EQ(run.status, 0) << run.err;
    // parse throws on anything but one complete JSON document, so a stray line on standard output
    // fails the test.
    const auto document = nlohmann::json::parse(run.out);
    // Sizes are asserted before elements are used, because indexing a const JSON array does not
    // check the bounds.
    ASSERT_EQ(document["plugIns"].size(), 1u);
    const auto& plugIn = document["plugIns"][0];
    EXPECT_EQ(plugIn["manufacturer"], "Tessoray Studios");
    EXPECT_EQ(plugIn["deviceList"], nlohmann::json({2, 4}));
    ASSERT_EQ(plugIn["devices"].size(), 2u);

    // Holds just the facts in which the two devices differ; what they share is written out in the
    // loop. The rows are filled by position, so a new field must go into both at the same place.
    struct Expected {
        std::string name, uid;
        bool hidden, canBeDefault;
        const char* scope;
        int stream;
        const char* direction;
        const char* terminal;
    };
    // Row i is compared with devices[i], so the order must be that of deviceList: 2, then 4.
    const Expected devices[] = {
        {kMicrophone, kMicrophoneUID, false, true, "input", 3, "input", "micr"},
        {kMicrophone + " Feed", kFeedUID, true, false, "output", 5, "output", "spkr"},
    };
    for (size_t i = 0; i < 2; ++i) {
        const auto& device = plugIn["devices"][i];
        const auto& expected = devices[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(device["name"], expected.name);
        EXPECT_EQ(device["uid"], expected.uid);
        EXPECT_EQ(device["modelUID"], QV_UID_PREFIX ".virtualmicrophone.model");
        EXPECT_EQ(device["manufacturer"], "Tessoray Studios");
        EXPECT_EQ(device["class"], "adev");
        EXPECT_EQ(device["transportType"], "virt");
        EXPECT_EQ(device["clockDomain"], "QVqv");
        EXPECT_EQ(device["hidden"], expected.hidden);
        EXPECT_EQ(device["canBeDefault"], expected.canBeDefault);
        EXPECT_EQ(device["canBeDefaultSystem"], false);
        EXPECT_EQ(device["running"], false);
        EXPECT_EQ(device["zeroTimeStampPeriod"], 16384);
        EXPECT_EQ(device["nominalSampleRate"], 48000.0);
        EXPECT_EQ(device["availableSampleRates"], nlohmann::json::parse(R"([{"minimum":48000.0,"maximum":48000.0}])"));
        // The braces make an array of one element, [3] for the microphone and [5] for the Feed; a
        // bare number would not be equal to it.
        EXPECT_EQ(device["scopes"][expected.scope]["streams"], nlohmann::json({expected.stream}));
        EXPECT_EQ(device["scopes"][expected.scope]["safetyOffset"], 0);
        ASSERT_EQ(device["streams"].size(), 1u);
        const auto& stream = device["streams"][0];
        EXPECT_EQ(stream["id"], expected.stream);
        EXPECT_EQ(stream["direction"], expected.direction);
        EXPECT_EQ(stream["terminalType"], expected.terminal);
        EXPECT_EQ(stream["startingChannel"], 1);
        for (const char* key : {"virtualFormat", "physicalFormat"}) {
            EXPECT_EQ(stream[key]["text"], kFormat);
            EXPECT_EQ(stream[key]["formatID"], "lpcm");
            EXPECT_EQ(stream[key]["bytesPerFrame"], 8);
        }
        for (const char* key : {"availableVirtualFormats", "availablePhysicalFormats"}) {
            ASSERT_EQ(stream[key].size(), 1u);
            EXPECT_EQ(stream[key][0]["text"], kFormat);
        }
    }
}

// Status 2 stands for a command line that cannot be understood, status 1 for a well-formed one
// whose HAL folder cannot be used. Messages are matched as fragments, so the wording around them
// may change.
TEST(Halhost, BadUseGivesOneLineAndAFailingStatus) {
    TempDir scratch;
    qvtest::writeFile(scratch.path() / "file", "x");
    fs::create_directory(scratch.path() / "empty");
    const std::string missing = (scratch.path() / "missing").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{}, 2, "A subcommand is required"},
        {{"play"}, 2, "unknown subcommand \"play\""},
        {{"list", "--colour"}, 2, "--colour"},
        {{"--colour"}, 2, "unknown option \"--colour\""},
        {{"--colour", "list"}, 2, "unknown option \"--colour\""},
        {{"serve", "--hal"}, 2, "--hal"},
        {{"list", "--hal", missing}, 1, "HAL directory " + missing + ": No such file or directory"},
        {{"list", "--hal", (scratch.path() / "file").string()}, 1, "is not a directory"},
        {{"list", "--hal", (scratch.path() / "empty").string()}, 1, "no plug-in bundle (*.driver) in "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{kHalhost};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runProgram(arguments);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.status, c.status) << run.err;
        // With position 0, rfind can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(run.err.rfind("halhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The first line break must also be the last character. Empty output would pass this line
        // alone, as both sides become npos, but the prefix check above rejects it.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

TEST(Halhost, EverySubcommandHasHelp) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{kHalhost, "--help"}, {kHalhost, "list", "--help"}, {kHalhost, "serve", "--help"}}) {
        const auto run = runProgram(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
        // Two arguments mean the program's own help, which has to mention subcommands; three mean
        // a subcommand's help, which has to show its folder option.
        EXPECT_NE(run.out.find(arguments.size() == 2 ? "SUBCOMMAND" : "--hal DIR"), std::string::npos) << run.out;
    }
}

// Two copies of the bundle in one HAL folder: both load, and a warning says
// that their devices share UIDs.
TEST(HalhostList, WarnsOfTwoBundlesPublishingOneUID) {
    TempDir hal;
    // The recursive option is needed because a bundle is a folder tree; without it the contents of
    // subfolders would be left out.
    for (const char* name : {"A.driver", "B.driver"}) fs::copy(kBuiltBundle, hal.path() / name, fs::copy_options::recursive);
    const auto run = runProgram({kHalhost, "list", "--hal", hal.path().string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole text is compared, so this also fixes the order: one line per shared UID, the
    // microphone's before the Feed's, with A.driver named first in both.
    EXPECT_EQ(run.err, "halhost: warning: A.driver and B.driver both publish a device with the UID '" + kMicrophoneUID +
                           "'; a client asking for that UID gets only one of them\n"
                           "halhost: warning: A.driver and B.driver both publish a device with the UID '" + kFeedUID +
                           "'; a client asking for that UID gets only one of them\n");
}

TEST(HalhostServe, ListsTheDevicesAndEndsCleanlyOnSigtermOrSigint) {
    const BuiltHal hal;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // A fresh server for each signal, since each one ends it. The ready line waited for below
        // is printed only with --verbose.
        qvtest::RunningProgram server({kHalhost, "serve", "--hal", hal.path(), "--verbose"});
        ASSERT_TRUE(server.waitForOutput("ready: ")) << server.out() << server.err();
        const std::string expected =
            "device \"" + kMicrophone + "\": input, uid " + kMicrophoneUID + ", from QuorviaMicrophone.driver\n" +
            "device \"" + kMicrophone + " Feed\": output, hidden, uid " + kFeedUID +
            ", from QuorviaMicrophone.driver\n" + "ready: process " + std::to_string(server.pid()) +
            ", 1 plug-in(s), 2 device(s) from " + hal.path() + "\n";
        // Compared before the signal is sent, because the ending line is added to the same output
        // afterwards.
        EXPECT_EQ(server.out(), expected);
        EXPECT_EQ(server.signalAndWait(signal), 0);
        const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        EXPECT_NE(server.out().find("ending on " + name + ";"), std::string::npos) << server.out();
        EXPECT_EQ(server.err(), "");
    }
}

// A signal the server was started with ignored (nohup, trap '') stays
// ignored; one of the others still ends it.
TEST(HalhostServe, KeepsAnIgnoredSignalIgnored) {
    const BuiltHal hal;
    struct Case {
        const char* ignored;
        int sent;
        int endedBy;
        const char* endName;
    };
    const Case cases[] = {
        {"HUP", SIGHUP, SIGTERM, "SIGTERM"},
        {"INT", SIGINT, SIGTERM, "SIGTERM"},
        {"TERM", SIGTERM, SIGINT, "SIGINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignored);
        // An ignored signal stays ignored across exec, which is how the server inherits it. exec
        // also replaces the shell, so pid() is halhost itself and the signals reach it directly.
        // The second "sh" fills $0, so that "$@" begins with the halhost path.
        qvtest::RunningProgram server({"sh", "-c", std::string("trap '' ") + c.ignored + "; exec \"$@\"", "sh", kHalhost,
                                       "serve", "--hal", hal.path(), "--verbose"});
        ASSERT_TRUE(server.waitForOutput("ready: ")) << server.err();
        // Plain kill rather than signalAndWait, because the server is expected to survive this
        // one.
        ASSERT_EQ(kill(server.pid(), c.sent), 0);
        // Gives a signal that was wrongly handled time to end the server. The name checked below
        // then tells the two apart: in the first row it must be SIGTERM, not SIGHUP.
        usleep(300000);
        EXPECT_EQ(server.signalAndWait(c.endedBy), 0);
        EXPECT_NE(server.out().find(std::string("ending on ") + c.endName + ";"), std::string::npos) << server.out();
    }
}

// The audio server runs without plug-ins; the missing folder is said in the
// program's own error line, and the server stays until it is ended.
TEST(HalhostServe, SaysAMissingHalFolderAndStays) {
    qvtest::RunningProgram server({kHalhost, "serve", "--hal", "/nonexistent/HAL"});
    // Without --verbose there is no ready line to wait for, so the error text is polled instead,
    // for about ten seconds at most (1000 times 10 ms).
    for (int i = 0; i < 1000 && server.err().empty(); ++i) usleep(10000);
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
    EXPECT_EQ(server.err().rfind("halhost: ", 0), 0u) << server.err();
    EXPECT_NE(server.err().find("/nonexistent/HAL"), std::string::npos) << server.err();
    EXPECT_EQ(occurrences(server.err(), "\n"), 1u) << server.err();
}

TEST(HalhostServe, PrintsOnlyTheDevicesUnlessVerbose) {
    const BuiltHal hal;
    qvtest::RunningProgram server({kHalhost, "serve", "--hal", hal.path()});
    ASSERT_TRUE(server.waitForOutput(" Feed\": output"));
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
    // Two line breaks are the two device lines, so neither the ready line nor the ending line was
    // printed.
    EXPECT_EQ(occurrences(server.out(), "\n"), 2u) << server.out();
}

// Output that does not arrive is a failure: one line, status 1.
TEST(Halhost, LostOutputIsAFailure) {
    const BuiltHal hal;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{kHalhost, "list", "--hal", hal.path()},
          {kHalhost, "list", "--json", "--hal", hal.path()},
          {kHalhost, "--help"}}) {
        SCOPED_TRACE(arguments.back());
        // /dev/full opens normally but fails every write with "No space left on device". Buffered
        // output may meet that error only when flushed, so success must not be decided before
        // then.
        const auto run = runProgram(arguments, {fs::path("/dev/full")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "halhost: cannot write to standard output: No space left on device\n");
    }
}

// A server whose reader went away ends on its own, with a line and status 1,
// not by SIGPIPE.
TEST(HalhostServe, EndsWithAFailureWhenItsReaderIsGone) {
    const BuiltHal hal;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The read end is closed before the server starts, so its very first write already finds no
    // reader.
    close(ends[0]);
    qvtest::RunningProgram server({kHalhost, "serve", "--hal", hal.path()}, {std::nullopt, ends[1]});
    close(ends[1]);
    // No signal is sent here: the server has to notice the failed write and leave by itself.
    EXPECT_EQ(server.wait(), 1);
    EXPECT_EQ(server.err(), "halhost: cannot write to standard output: Broken pipe\n");
}

// Names from an Info.plist reach the terminal as escapes: nothing in them can
// move the cursor, colour the text, end the line or turn the text around.
// The JSON keeps them exactly.
TEST(Halhost, ShowsHostileNamesEscaped) {
    // Besides ASCII control characters the name holds U+202E, which reverses the text direction,
    // and U+0085, a line break outside ASCII, both as UTF-8 bytes.
    const std::string hostile = "Mic\x1b[31m\a\r\nX\xe2\x80\xae" "Y\xc2\x85Z\x7f";
    const std::string shown = "Mic\\x1b[31m\\x07\\r\\nX\\u202eY\\u0085Z\\x7f";
    TempDir hal;
    const fs::path bundle = hal.path() / "Hostile\x1b]0;title\a.driver";
    // A copy, not a link, because the next step overwrites Info.plist and would otherwise change
    // the built bundle.
    fs::copy(kBuiltBundle, bundle, fs::copy_options::recursive);
    qvtest::writeFile(bundle / "Contents/Info.plist",
                      qvtest::builtInfoPlistWithName("<string>Mic&#x1b;[31m&#x7;&#xd;&#xa;X\u202eY\u0085Z&#x7f;</string>"));
    const std::string bundleShown = "Hostile\\x1b]0;title\\x07.driver";

    const auto list = runProgram({kHalhost, "list", "--hal", hal.path().string()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("device 2 \"" + shown + "\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(bundleShown), std::string::npos) << list.out;

    const auto json = runProgram({kHalhost, "list", "--json", "--hal", hal.path().string()});
    ASSERT_EQ(json.status, 0) << json.err;
    // Parsing undoes JSON's own escaping, so the result is compared with the raw name, not with
    // the shown one.
    EXPECT_EQ(nlohmann::json::parse(json.out)["plugIns"][0]["devices"][0]["name"], hostile);

    qvtest::RunningProgram server({kHalhost, "serve", "--hal", hal.path().string()});
    ASSERT_TRUE(server.waitForOutput(" Feed\": output"));
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
    const std::string served = server.out();
    EXPECT_NE(served.find("device \"" + shown + "\": input"), std::string::npos) << served;
    EXPECT_NE(served.find("from " + bundleShown + "\n"), std::string::npos) << served;

    const auto loop = runProgram({kHalhost, "loop", "--hal", hal.path().string(), "--clock", "virtual", "--signal", "0.01"});
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_NE(loop.out.find("-> \"" + shown + "\" ->"), std::string::npos) << loop.out;

    // Here the odd characters come from a command-line argument instead of the bundle, so the
    // error line is covered too.
    const auto error = runProgram({kHalhost, "loop", "--hal", hal.path().string(), "--signal", "1",
                                   (hal.path() / "out\x1b[2J\n.mp3").string()});
    EXPECT_EQ(error.status, 1);
    EXPECT_NE(error.err.find("out\\x1b[2J\\n.mp3"), std::string::npos) << error.err;

    // The JSON text is left out because it is meant to keep names exactly. Line breaks are not
    // searched for, since ordinary output contains them.
    for (const std::string* text : {&list.out, &served, &loop.out, &error.err}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos);
        EXPECT_EQ(text->find('\r'), std::string::npos);
        EXPECT_EQ(text->find("\xe2\x80\xae"), std::string::npos);
    }
}

}  // namespace
