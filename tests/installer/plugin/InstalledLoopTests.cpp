// After an install, the installed copy works as a microphone: halhost reaches
// it through the CoreAudio client API, as an application would, and loops the
// test signal through it bit-exact. Runs inside the install namespace
// (InstallNamespace.h), with halhost serve as the audio server; installs and
// removes with qv-install, the installer's own command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioServerStandIn.h"
#include "plugin/Driver.h"
#include "InstallNamespace.h"
#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(InstalledLoop, LoopsTheSignalThroughTheInstalledCopy) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    qvtest::AudioServerStandIn server;
    const auto before = server.waitForServerOtherThan(0);
    // The installer's own install, from its command line.
    const auto install = qvtest::runProgram({QV_INSTALL_TOOL, "install", QV_INSTALLER_APP_DIR});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(fs::is_directory(Driver::halDirectory() / "QuorviaMicrophone.driver"));
    server.waitForServerOtherThan(before.pid);

    // Nothing names the HAL directory: the default is where the install put it.
    const auto run = qvtest::runProgram({QV_HALHOST, "loop", "--system", "--signal", "1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Every frame came back bit for bit, or (on a busy machine) is counted as
    // lost to lateness; none came back wrong.
    EXPECT_NE(run.out.find("wrong:       none\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("exact:       "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("verdict:     MATCH"), std::string::npos) << run.out;

    const auto uninstall = qvtest::runProgram({QV_INSTALL_TOOL, "uninstall", QV_INSTALLER_APP_DIR});
    ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    EXPECT_FALSE(fs::exists(Driver::halDirectory() / "QuorviaMicrophone.driver"));
    const auto gone = qvtest::runProgram({QV_HALHOST, "list", "--system"});
    EXPECT_EQ(gone.out.find(QV_UID_PREFIX ".virtualmicrophone"), std::string::npos) << gone.out << gone.err;

    // Nothing left to remove is said as such; a link to nothing at the
    // bundle's name, which the core does not count as installed and so does
    // not remove, is a failure that names it.
    const auto again = qvtest::runProgram({QV_INSTALL_TOOL, "uninstall", QV_INSTALLER_APP_DIR});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "nothing to uninstall: no QuorviaMicrophone.driver in " + Driver::halDirectory().string() + "\n");
    const fs::path dangling = Driver::halDirectory() / "QuorviaMicrophone.driver";
    fs::create_symlink("/nonexistent/QuorviaMicrophone.driver", dangling);
    const auto link = qvtest::runProgram({QV_INSTALL_TOOL, "uninstall", QV_INSTALLER_APP_DIR});
    EXPECT_EQ(link.status, 1);
    EXPECT_EQ(link.out, "");
    EXPECT_EQ(link.err, "qv-install: nothing uninstalled: " + dangling.string() +
                            " is a link to nothing, which is not removed\n");
    fs::remove(dangling);
}

// An application without a driver: install and uninstall both fail, saying
// so on one line, whatever its name holds. Nothing privileged is run.
TEST(InstallTool, AnAppWithoutADriverFailsOnOneLine) {
    const qvtest::TempDir dir;
    const fs::path app = dir.path() / "Two\nLines.app";
    fs::create_directories(app / "Contents" / "Resources");
    for (const char* action : {"install", "uninstall"}) {
        SCOPED_TRACE(action);
        const auto run = qvtest::runProgram({QV_INSTALL_TOOL, action, app.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qv-install: " + dir.path().string() + "/Two\\nLines.app carries no driver\n");
    }
}

}  // namespace
