// The package's scripts as Installer runs them (sh, as root, the target
// volume "/"), inside the install namespace (InstallNamespace.h) with halhost
// serve as the audio server: the preinstall script holds the install lock
// until the postinstall script has restarted the audio server, the shipped
// uninstall script removes the driver under the same lock, and a lock held
// elsewhere makes each fail, changing nothing, with the one message.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "AudioServerStandIn.h"
#include "InstallNamespace.h"
#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::runProgram;

const fs::path kScripts = QV_SOURCE_DIR "/scripts/mac";
const fs::path kHal = "/Library/Audio/Plug-Ins/HAL";
const fs::path kInstalled = kHal / "QuorviaMicrophone.driver";
const fs::path kLock = kHal / ".QuorviaMicrophone.lock";
const std::string kBusy =
    "Another install or removal of the microphone is running. Try again when it has finished.\n";

// Installer's arguments: the package, the destination, the target volume.
qvtest::ProgramRun runPackageScript(const std::string& name, const std::vector<std::string>& environment = {}) {
    return runProgram({"sh", (kScripts / "pkg" / name).string(), "/tmp/QuorviaMicrophone.pkg", "/", "/", "/"}, {},
                      {.environment = environment});
}

// Whether anyone holds the lock now.
bool lockIsHeld() { return runProgram({"flock", "-n", kLock.string(), "true"}).status != 0; }

// What Installer does between the two scripts: the staged payload, written
// into the target volume.
void writePayload() {
    const qvtest::TempDir staging;
    const auto staged = runProgram({"bash", (kScripts / "stage-pkg-payload.sh").string(), QV_DRIVER_BUNDLE_DIR,
                                    (staging.path() / "root").string()});
    ASSERT_EQ(staged.status, 0) << staged.err;
    fs::copy(staging.path() / "root" / kInstalled.relative_path(), kInstalled, fs::copy_options::recursive);
}

TEST(PackageScripts, InstallUnderTheLockThenRemoveWithTheUninstallScript) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    qvtest::AudioServerStandIn server;
    const auto first = server.waitForServerOtherThan(0);

    const auto pre = runPackageScript("preinstall");
    ASSERT_EQ(pre.status, 0) << pre.out << pre.err;
    struct stat lock {};
    ASSERT_EQ(stat(kLock.c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 07777, 0600u) << "only root may open the lock";
    EXPECT_TRUE(lockIsHeld()) << "the lock must last from the preinstall to the postinstall script";

    writePayload();
    // Modes an earlier copy or a user's umask left: settled before the audio
    // server loads the bundle.
    fs::permissions(kInstalled / "Contents", fs::perms::owner_all);
    fs::permissions(kInstalled / "Contents/Info.plist", fs::perms::owner_read | fs::perms::owner_write);
    const auto post = runPackageScript("postinstall");
    ASSERT_EQ(post.status, 0) << post.out << post.err;
    EXPECT_EQ(fs::status(kInstalled / "Contents").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(kInstalled / "Contents/Info.plist").permissions(), static_cast<fs::perms>(0644));
    const auto loaded = server.waitForServerOtherThan(first.pid);
    EXPECT_EQ(loaded.devices.size(), 2u) << server.log();
    EXPECT_FALSE(lockIsHeld());
    EXPECT_FALSE(fs::exists(kHal / ".QuorviaMicrophone.pkg-install"));

    // Run by hand, with no preinstall before it, it takes the lock itself.
    const auto alone = runPackageScript("postinstall");
    EXPECT_EQ(alone.status, 0) << alone.err;
    const auto again = server.waitForServerOtherThan(loaded.pid);

    const auto removal = runProgram({"sh", (kScripts / "pkg" / "uninstall.sh").string()});
    ASSERT_EQ(removal.status, 0) << removal.out << removal.err;
    EXPECT_EQ(removal.out, "The microphone is removed.\n");
    EXPECT_FALSE(fs::exists(kInstalled));
    EXPECT_TRUE(server.waitForServerOtherThan(again.pid).devices.empty()) << server.log();
    EXPECT_FALSE(lockIsHeld());
    for (const auto& entry : fs::directory_iterator(kHal.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".QuorviaMicrophone", 0), std::string::npos)
            << entry.path() << " left beside the HAL folder";
    }
}

TEST(PackageScripts, ALockHeldElsewhereFailsEachScriptChangingNothing) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    qvtest::AudioServerStandIn server;
    const auto first = server.waitForServerOtherThan(0);
    fs::create_directories(kHal);
    writePayload();
    // The installer application's command, say, in the middle of its work.
    qvtest::RunningProgram holder({"flock", kLock.string(), "sh", "-c", "echo held; exec sleep 60"});
    ASSERT_TRUE(holder.waitForOutput("held\n"));

    const std::vector<std::string> shortWait{"QV_LOCK_WAIT=1"};
    const auto pre = runPackageScript("preinstall", shortWait);
    EXPECT_EQ(pre.status, 1);
    EXPECT_EQ(pre.err, kBusy);
    EXPECT_FALSE(fs::exists(kHal / ".QuorviaMicrophone.pkg-install"));
    const auto post = runPackageScript("postinstall", shortWait);
    EXPECT_EQ(post.status, 75);
    EXPECT_EQ(post.err, kBusy);
    const auto removal = runProgram({"sh", (kScripts / "pkg" / "uninstall.sh").string()}, {},
                                    {.environment = shortWait});
    EXPECT_EQ(removal.status, 1);
    EXPECT_EQ(removal.err, kBusy);

    EXPECT_TRUE(fs::is_directory(kInstalled / "Contents"));
    EXPECT_EQ(server.current().pid, first.pid) << "the audio server was restarted without the lock";
}

}  // namespace
