// halhost list --system and loop --system as a user runs them against a HAL
// directory with the built bundle, and their errors.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::runProgram;
using qvtest::TempDir;

// The QV_ names are macros set outside this code. The UID constants below join QV_UID_PREFIX to a
// literal at compile time, so that macro has to be a string literal, not a variable.
const std::string kHalhost = QV_HALHOST;
const std::string kMicrophone = QV_MICROPHONE_NAME;
const std::string kMicrophoneUID = QV_UID_PREFIX ".virtualmicrophone";
const std::string kFeedUID = QV_UID_PREFIX ".virtualmicrophone.feed";

// A HAL directory for one test, holding the built bundle. Each halhost run is a separate process
// that gets only the directory's path, so the object has to stay alive until the last run that
// uses it has ended.
class BuiltHal {
public:
    // A link rather than a copy, so the runs load the bundle as it was built. No error code is
    // passed, so a link that cannot be made throws, and the test fails before any run.
    BuiltHal() { fs::create_directory_symlink(QV_DRIVER_BUNDLE_DIR, dir_.path() / "QuorviaMicrophone.driver"); }
    std::string path() const { return dir_.path().string(); }

    // Another maker's plug-in beside ours, whose device lacks the hidden
    // property (the fixture plug-in's Fixture_OtherMakersDevice).
    void addOtherMakersPlugIn() const {
        // Builds the smallest bundle the test needs: an executable under Contents/MacOS and an
        // Info.plist beside that directory. The directories come first because copy_file does not
        // create them. The copied file's name has to equal CFBundleExecutable in the plist.
        const fs::path bundle = dir_.path() / "OtherMaker.driver";
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(QV_FIXTURE_PLUGIN, bundle / "Contents/MacOS/OtherMaker");
        // This UUID ties the plist together. CFPlugInFactories maps it to the function to call,
        // and CFPlugInTypes lists it under the plug-in type, so both places have to carry the same
        // string for the factory to be found.
        const std::string factory = "0F3C2B1A-5D6E-4F70-8192-A3B4C5D6E7F8";
        qvtest::writeFile(bundle / "Contents/Info.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>CFBundleExecutable</key><string>OtherMaker</string>"
                          "<key>CFPlugInFactories</key><dict><key>" + factory +
                              "</key><string>Fixture_OtherMakersDevice</string></dict>"
                              "<key>CFPlugInTypes</key><dict><key>443ABAB8-E7B3-491A-B985-BEB9187030DB</key>"
                              "<array><string>" + factory + "</string></array></dict></dict></plist>");
    }

private:
    TempDir dir_;
};

TEST(HalhostSystem, ListsTheDevicesAsTextAndJson) {
    const BuiltHal hal;
    const auto text = runProgram({kHalhost, "list", "--system", "--hal", hal.path()});
    ASSERT_EQ(text.status, 0) << text.err;
    // The opening quote and the closing newline pin the whole entry. A microphone listed as hidden
    // would read "input, hidden, uid" and not match, so this also checks that the word is absent.
    EXPECT_NE(text.out.find("\"" + kMicrophone + "\": input, uid " + kMicrophoneUID + "\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\"" + kMicrophone + " Feed\": output, hidden, uid " + kFeedUID + "\n"), std::string::npos)
        << text.out;

    const auto json = runProgram({kHalhost, "list", "--system", "--json", "--hal", hal.path()});
    ASSERT_EQ(json.status, 0) << json.err;
    // Both parse and at throw on malformed output or a missing key, which fails the test here
    // rather than in a later comparison.
    const auto devices = nlohmann::json::parse(json.out).at("devices");
    // An assertion that stops the test, since the lines below index both entries. They also fix
    // the order: the microphone first, the Feed second.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["uid"], kMicrophoneUID);
    EXPECT_EQ(devices[0]["input"], true);
    EXPECT_EQ(devices[0]["hidden"], false);
    EXPECT_EQ(devices[1]["uid"], kFeedUID);
    EXPECT_EQ(devices[1]["output"], true);
    EXPECT_EQ(devices[1]["hidden"], true);
    EXPECT_NE(devices[0]["id"], devices[1]["id"]);
}

// A device without kAudioDevicePropertyIsHidden is listed, as not hidden; the
// listing and the loop go on past it.
TEST(HalhostSystem, ADeviceWithoutTheHiddenPropertyCountsAsShown) {
    const BuiltHal hal;
    hal.addOtherMakersPlugIn();
    const auto text = runProgram({kHalhost, "list", "--system", "--hal", hal.path()});
    ASSERT_EQ(text.status, 0) << text.err;
    // No "hidden" between "output" and "uid": a property the device does not have has to read as
    // shown, not as an error.
    EXPECT_NE(text.out.find("\"Other Maker's Speaker\": output, uid com.example.othermaker.speaker\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\"" + kMicrophone + " Feed\": output, hidden, uid " + kFeedUID + "\n"), std::string::npos)
        << text.out;

    const auto json = runProgram({kHalhost, "list", "--system", "--json", "--hal", hal.path()});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto devices = nlohmann::json::parse(json.out).at("devices");
    // Our microphone and Feed plus the other maker's speaker.
    ASSERT_EQ(devices.size(), 3u) << json.out;
    // Looked up by UID, not by index, so the test does not depend on where the other plug-in's
    // device falls in the list.
    const auto other = std::find_if(devices.begin(), devices.end(),
                                    [](const auto& d) { return d["uid"] == "com.example.othermaker.speaker"; });
    ASSERT_NE(other, devices.end());
    EXPECT_EQ((*other)["hidden"], false);

    // No UIDs are given, so the loop has to settle on our microphone and Feed although a third
    // device with an output is present.
    const auto loop = runProgram({kHalhost, "loop", "--system", "--hal", hal.path(), "--signal", "1"});
    EXPECT_EQ(loop.status, 0) << loop.out << loop.err;
    EXPECT_NE(loop.out.find("verdict:     MATCH"), std::string::npos) << loop.out;
}

TEST(HalhostSystem, LoopsTheSignalBitExactThroughTheSystem) {
    const BuiltHal hal;
    // A directory of its own for the recording, so that the HAL directory holds nothing but
    // plug-ins.
    const TempDir out;
    const fs::path recording = out.path() / "recording.wav";
    const auto run = runProgram(
        {kHalhost, "loop", "--system", "--hal", hal.path(), "--buffer", "256", "--signal", "1", recording.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("through the system, 256-frame buffers"), std::string::npos) << run.out;
    // Every frame came back bit for bit, or (on a busy machine) is counted as
    // lost to lateness; none came back wrong.
    EXPECT_NE(run.out.find("wrong:       none\n"), std::string::npos) << run.out;
    // Only the presence of this line is checked, not its count, because frames lost to lateness
    // make the number vary from run to run.
    EXPECT_NE(run.out.find("exact:       "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("verdict:     MATCH"), std::string::npos) << run.out;
    // The plug-in's calls are made by the system, out of the client's sight.
    EXPECT_EQ(run.out.find("inside the plug-in's calls"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_regular_file(recording));
}

// The Feed at its own buffer size through the system, as a player and a
// meeting application each set their own: every frame right or counted lost.
TEST(HalhostSystem, LoopsWithTheFeedAtItsOwnBufferSize) {
    const BuiltHal hal;
    const auto run = runProgram({kHalhost, "loop", "--system", "--hal", hal.path(), "--buffer", "512", "--feed-buffer",
                                 "64", "--signal", "0.5"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // With two sizes the summary names each buffer, unlike the single "256-frame buffers" of a run
    // where both are the same.
    EXPECT_NE(run.out.find("through the system, 512-frame microphone and 64-frame Feed buffers"), std::string::npos)
        << run.out;
    // 64 + 512 is already 576, so the safety offsets add nothing to this figure. A plug-in that
    // reported other offsets would change the expected text.
    EXPECT_NE(run.out.find("expected at most 576 = 64-frame Feed buffer + 512-frame microphone buffer + safety offsets"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wrong:       none\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("verdict:     MATCH"), std::string::npos) << run.out;
}

// Runs halhost once for each case and checks three things: a failing status, the expected words on
// stderr, and no verdict on stdout.
TEST(HalhostSystem, SaysWhyItCannotLoop) {
    const BuiltHal hal;
    const TempDir empty;
    // The arguments leave out the program's own path, which the loop puts in front. The message is
    // a part of stderr to look for, not the whole of it.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The cases cover a missing and an empty HAL directory, unknown UIDs, values out of range,
    // options that do not go together, and devices used in the wrong direction. Cases that pass
    // hal.path() have a working plug-in, so the failure comes from the arguments alone.
    const std::vector<Case> cases = {
        {{"loop", "--system", "--hal", "/nonexistent/HAL", "--signal", "1"}, "/nonexistent/HAL"},
        {{"loop", "--system", "--hal", empty.path().string(), "--signal", "1"}, "no device has the UID '" + kMicrophoneUID},
        {{"loop", "--system", "--hal", hal.path(), "--feed-uid", "no.such.feed", "--signal", "1"},
         "no device has the UID 'no.such.feed'"},
        {{"loop", "--system", "--hal", hal.path(), "--buffer", "20000", "--signal", "1"}, "--buffer"},
        {{"loop", "--system", "--hal", hal.path(), "--clock", "virtual", "--signal", "1"}, "--clock virtual"},
        {{"loop", "--hal", hal.path(), "--feed-uid", "x", "--signal", "1"}, "need --system"},
        {{"list", "--system", "--hal", "/nonexistent/HAL"}, "/nonexistent/HAL"},
        // The Feed named as the microphone, and the other way round: the
        // in-process loop's words, before any device runs.
        {{"loop", "--system", "--hal", hal.path(), "--device-uid", kFeedUID, "--feed-uid", kMicrophoneUID, "--signal",
          "1"},
         "device '" + kFeedUID + "' has no input to record from"},
        {{"loop", "--system", "--hal", hal.path(), "--device-uid", kFeedUID, "--signal", "1"},
         "device '" + kFeedUID + "' has no input to record from"},
        {{"loop", "--system", "--hal", hal.path(), "--feed-uid", kMicrophoneUID, "--signal", "1"},
         "device '" + kMicrophoneUID + "' has no output to play into"},
        {{"loop", "--system", "--hal", hal.path(), "--wait", "nan", "--signal", "1"},
         "--wait: wants seconds from 0 to 3600, not nan"},
        {{"loop", "--system", "--hal", hal.path(), "--wait", "-1", "--signal", "1"},
         "--wait: wants seconds from 0 to 3600, not -1"},
        {{"loop", "--system", "--hal", hal.path(), "--feed-uid", "no.such.feed", "--wait", "0.4", "--signal", "1"},
         "no device has the UID 'no.such.feed' after waiting 0.4 s"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{kHalhost};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runProgram(arguments);
        SCOPED_TRACE(c.message);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // One line, after the one that says how long it waits, if it waits.
        std::string last = run.err;
        // The expected message itself tells which case waits. That case prints a progress line
        // first, which is checked and then cut off, so the one-line rule below applies to the
        // error alone.
        if (c.message.find("after waiting 0.4 s") != std::string::npos) {
            const std::string waiting = "waiting up to 0.4 s for the devices to appear\n";
            EXPECT_EQ(run.err.substr(0, waiting.size()), waiting) << run.err;
            // substr throws when its start lies past the end. The min turns a stderr shorter than
            // the waiting line into an empty rest, so the test reports a mismatch instead of an
            // exception.
            last = run.err.substr(std::min(waiting.size(), run.err.size()));
        }
        // The first newline has to be the last character, which means exactly one line. For an
        // empty text both sides wrap to the same value, so it is the message check above that
        // catches a silent failure.
        EXPECT_EQ(last.find('\n'), last.size() - 1) << run.err;
        EXPECT_EQ(run.out.find("MATCH"), std::string::npos);
    }
}

// A wait for devices given up with Ctrl-C or SIGTERM ends at once, naming
// the signal.
TEST(HalhostSystem, ASignalEndsTheWaitForDevices) {
    const BuiltHal hal;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // A UID that no device has keeps the process waiting, and its 60 seconds outlast the 30
        // the test allows for the waiting line to appear.
        qvtest::RunningProgram loop({kHalhost, "loop", "--system", "--hal", hal.path(), "--feed-uid", "no.such.feed",
                                     "--wait", "60", "--signal", "1"});
        const auto waited = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The signal is held back until the process says it is waiting, since one sent earlier
        // could land before the wait began. The deadline keeps a process that never prints the
        // line from hanging the test.
        while (loop.err().find("waiting up to 60 s") == std::string::npos && std::chrono::steady_clock::now() < waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A wait that ignored the signal would end, a minute later, with
        // "no device has the UID".
        EXPECT_EQ(loop.signalAndWait(signal), 1);
        // The whole of stderr is compared, so an extra line, such as the one for a wait that ran
        // out, fails too.
        EXPECT_EQ(loop.err(), "waiting up to 60 s for the devices to appear\nhalhost: ended by " +
                                  std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
    }
}

}  // namespace
