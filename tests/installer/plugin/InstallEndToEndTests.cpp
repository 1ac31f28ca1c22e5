// The real install and removal: the built installer bundle, the real command
// through the stand-in script runner and a real shell, the real system
// programs, and the host's "halhost serve" as the audio server, under the
// name coreaudiod and restarted by the supervisor script, loading what lands
// in the HAL directory. Each test runs inside a namespace of its own
// (InstallNamespace.h).
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "AudioServerStandIn.h"
#include "plugin/Driver.h"
#include "HostileNames.h"
#include "InstallNamespace.h"
#include "InstallerFixture.h"
#include "ManualQueue.h"
#include "plugin/ErrorDescription.h"
#include "plugin/Publication.h"
#include "view/Actions.h"
#include "view/WindowContent.h"
#include "view/WindowTexts.h"

namespace {

using qvtest::AudioServerStandIn;
namespace fs = std::filesystem;

const fs::path kInstallerApp = QV_INSTALLER_APP_DIR;
const fs::path kCarried = kInstallerApp / "Contents/Resources/QuorviaMicrophone.driver";
const fs::path kInstalled = Driver::halDirectory() / "QuorviaMicrophone.driver";
// What the audio server lists once the plug-in is installed.
const std::vector<std::string> kInstalledDevices = {QV_MICROPHONE_NAME, QV_MICROPHONE_NAME " Feed"};

// The built installer, with everything else as the product has it.
Driver::Context builtInstaller() {
    Driver::Context context = Driver::Context::system();
    context.mainBundle = kInstallerApp;
    return context;
}

std::set<fs::path> entriesOf(const fs::path& directory) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(directory)) entries.insert(entry.path());
    return entries;
}

using qvtest::failureOf;

// Every entry of the tree, the top included, belongs to root and the group
// the command gives it for this system (wheel on a Mac, root elsewhere).
void expectOwnedByRoot(const fs::path& tree) {
    const std::string owner = Driver::SystemPrograms::thisSystem().owner;
    const group* expectedGroup = getgrnam(owner.substr(owner.find(':') + 1).c_str());
    ASSERT_NE(expectedGroup, nullptr) << owner;
    std::vector<fs::path> paths{tree};
    for (const auto& entry : fs::recursive_directory_iterator(tree)) paths.push_back(entry.path());
    for (const auto& path : paths) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_FALSE(S_ISLNK(info.st_mode)) << path;
        EXPECT_EQ(info.st_uid, 0u) << path;
        EXPECT_EQ(info.st_gid, expectedGroup->gr_gid) << path;
    }
}

// What the HAL folder holds besides bundles: the lock file every install
// and removal takes, root's alone, left in place on purpose.
const fs::path kLockFile = Driver::halDirectory() / ".QuorviaMicrophone.lock";

std::set<fs::path> withLockFile(std::set<fs::path> entries) {
    entries.insert(kLockFile);
    return entries;
}

TEST(InstallEndToEnd, FreshInstallMakesTheDirectoryCopiesOwnsAndRestarts) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    ASSERT_FALSE(fs::exists("/Library/Audio/Plug-Ins/HAL"));
    AudioServerStandIn server;
    const auto before = server.waitForServerOtherThan(0);
    EXPECT_TRUE(before.devices.empty());
    const auto temporaryBefore = entriesOf(fs::temp_directory_path());

    Driver::install(builtInstaller());

    ASSERT_TRUE(fs::is_directory(kInstalled));
    EXPECT_EQ(qvtest::treeListing(kInstalled), qvtest::treeListing(kCarried));
    expectOwnedByRoot(kInstalled);
    const auto after = server.waitForServerOtherThan(before.pid);
    EXPECT_NE(after.pid, before.pid);
    EXPECT_EQ(after.devices, kInstalledDevices);
    EXPECT_TRUE(after.failures.empty()) << server.log();
    EXPECT_EQ(entriesOf(fs::temp_directory_path()), temporaryBefore);
    EXPECT_EQ(Driver::installedURL(builtInstaller()), kInstalled);
    EXPECT_EQ(Driver::readVersion(Driver::installedURL(builtInstaller())),
              Driver::readVersion(Driver::carriedURL(builtInstaller())));
}

// What the installer relies on: ending the audio server by name, as root,
// and the platform starting it again.
TEST(InstallEndToEnd, KilledAudioServerIsStartedAgain) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    AudioServerStandIn server;
    const auto first = server.waitForServerOtherThan(0);
    ASSERT_TRUE(server.isAlive(first.pid));

    ASSERT_EQ(std::system("/usr/bin/killall -9 coreaudiod"), 0) << server.log();

    const auto second = server.waitForServerOtherThan(first.pid);
    EXPECT_FALSE(server.isAlive(first.pid));
    EXPECT_TRUE(server.isAlive(second.pid));
    EXPECT_NE(server.log().find("coreaudiod ended with status 137; starting it again"), std::string::npos)
        << server.log();
}

TEST(InstallEndToEnd, InstallOverACopyReplacesItsTree) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    qvtest::InstallerFixture::makeBundle(kInstalled, qvtest::versionPlistXml("0.9", "1"));
    qvtest::writeFile(kInstalled / "Contents/Resources/OnlyInTheOldCopy.txt", "old");
    AudioServerStandIn server;
    const auto before = server.waitForServerOtherThan(0);

    Driver::install(builtInstaller());

    EXPECT_FALSE(fs::exists(kInstalled / "Contents/Resources/OnlyInTheOldCopy.txt"));
    EXPECT_FALSE(fs::exists(kInstalled / "Contents/Resources/en.lproj"));
    EXPECT_EQ(qvtest::treeListing(kInstalled), qvtest::treeListing(kCarried));
    expectOwnedByRoot(kInstalled);
    // The old copy went with the temporary folder it was renamed into.
    EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
    EXPECT_EQ(server.waitForServerOtherThan(before.pid).devices, kInstalledDevices);

    // The same version again is installed again, restart included.
    const auto again = server.current();
    Driver::install(builtInstaller());
    EXPECT_NE(server.waitForServerOtherThan(again.pid).pid, again.pid);
}

TEST(InstallEndToEnd, UninstallRemovesTheCopyAndRestarts) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    AudioServerStandIn server;
    const auto first = server.waitForServerOtherThan(0);
    Driver::install(builtInstaller());
    const auto installed = server.waitForServerOtherThan(first.pid);
    ASSERT_EQ(installed.devices, kInstalledDevices);

    Driver::uninstall(builtInstaller());

    EXPECT_FALSE(fs::exists(kInstalled));
    EXPECT_TRUE(fs::is_directory(Driver::halDirectory()));
    const auto removed = server.waitForServerOtherThan(installed.pid);
    EXPECT_TRUE(removed.devices.empty());
    EXPECT_EQ(Driver::installedURL(builtInstaller()), std::nullopt);
}

// The user's umask reaches the privileged shell, and cp -R applies it: with
// 077 the copy alone would be 700/600, which the audio server, not running
// as root, could not read.
TEST(InstallEndToEnd, InstalledTreeIsReadableByEveryoneAndWritableByRootWhateverTheUmask) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    ASSERT_FALSE(fs::exists("/Library")) << "the command is to make every folder on the way";
    AudioServerStandIn server;
    const auto before = server.waitForServerOtherThan(0);
    umask(077);

    Driver::install(builtInstaller());

    std::vector<fs::path> paths{kInstalled};
    for (const auto& entry : fs::recursive_directory_iterator(kInstalled)) paths.push_back(entry.path());
    bool sawProgram = false;
    for (const auto& path : paths) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        const mode_t mode = info.st_mode & 07777;
        // Directories and the executable keep their search and run bits for
        // everyone; every other file is plainly readable.
        const bool runnable = S_ISDIR(info.st_mode) || (info.st_mode & S_IXUSR) != 0;
        sawProgram = sawProgram || (S_ISREG(info.st_mode) && runnable);
        EXPECT_EQ(mode, runnable ? 0755u : 0644u) << path << std::oct << " has mode " << mode;
    }
    EXPECT_TRUE(sawProgram) << "the bundle's executable must stay executable";
    // The folders the command made on the way, too: the audio server must
    // reach the bundle through them.
    for (fs::path folder = Driver::halDirectory(); folder != "/"; folder = folder.parent_path()) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << folder << std::oct << " has mode " << (info.st_mode & 07777);
    }
    expectOwnedByRoot(kInstalled);
    EXPECT_EQ(server.waitForServerOtherThan(before.pid).devices, kInstalledDevices);
}

// The exit status pgrep -x gives for the name: 0 some process has it, 1 none.
int pgrepStatus(const std::string& name) {
    const int status = std::system(("/usr/bin/pgrep -x " + name + " >/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With no audio server running (between a crash and its restart, or on a
// system that starts it on demand) there is nothing to end: the server loads
// the bundle when it next starts.
TEST(InstallEndToEnd, NoAudioServerRunningIsNoFailure) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    ASSERT_EQ(pgrepStatus("coreaudiod"), 1) << "no audio server may run in this test";

    Driver::install(builtInstaller());

    EXPECT_EQ(qvtest::treeListing(kInstalled), qvtest::treeListing(kCarried));
    expectOwnedByRoot(kInstalled);

    Driver::uninstall(builtInstaller());

    EXPECT_FALSE(fs::exists(kInstalled));

    // And the server that starts later loads what was installed meanwhile.
    Driver::install(builtInstaller());
    AudioServerStandIn server;
    EXPECT_EQ(server.waitForServerOtherThan(0).devices, kInstalledDevices);
}

// A system program swapped, inside the namespace, for a script; the real one
// is put back when the object goes.
class SwappedProgram {
public:
    SwappedProgram(fs::path program, const std::string& script) : program_(std::move(program)) {
        fs::rename(program_, saved());
        qvtest::writeFile(program_, "#!/bin/sh\n" + script + "\n");
        fs::permissions(program_, fs::perms(0755));
    }
    ~SwappedProgram() {
        fs::remove(program_);
        fs::rename(saved(), program_);
    }
    SwappedProgram(const SwappedProgram&) = delete;
    SwappedProgram& operator=(const SwappedProgram&) = delete;

private:
    fs::path saved() const { return program_.string() + ".qv-saved"; }
    fs::path program_;
};

// Runs the script with a root that the files' modes bind, as an unreadable
// file binds root on a Mac: the shell and its programs start without the two
// capabilities that let root read and search anything. Capabilities belong
// to a thread and what it starts, so a thread of its own gives them up and
// the test's own thread keeps them.
std::optional<SystemServices::ScriptError> runWithoutReadingAnything(const std::string& source) {
    std::optional<SystemServices::ScriptError> result;
    std::thread([&] {
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
                result = SystemServices::scriptError(1, std::string("prctl: ") + std::strerror(errno));
                return;
            }
        }
        result = SystemServices::executeScript(source);
    }).join();
    return result;
}

// Installing version 2 over version 1 when a step of the command fails part
// way: each time the installed bundle is version 1 byte for byte, nothing
// else is in the HAL directory or left beside it, the audio server runs on,
// and the window shows the failure next to version 1 on this Mac.
TEST(InstallEndToEnd, FailedUpdateLeavesTheInstalledVersionWhole) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    const fs::path plugIns = Driver::halDirectory().parent_path();
    const fs::path unreadable = "Contents/Resources/Unreadable.bin";
    bool mountedSmallFileSystem = false;
    struct Row {
        const char* what;
        // Run on the test's installer before the install: adds to its
        // carried bundle, mounts, swaps programs.
        std::function<void(const fs::path& carried, std::optional<SwappedProgram>& swapped)> arrange;
        // Makes a staged file unreadable and runs the script as a root that
        // cannot read it.
        bool unreadableStagedFile;
        // What the failed program said: its name first, then the parts.
        std::vector<std::string> messageParts;
    };
    const std::vector<Row> rows = {
        {"the copy meets a file it cannot read",
         [&](const fs::path& carried, std::optional<SwappedProgram>&) {
             qvtest::writeFile(carried / unreadable, "cannot be read");
         },
         true, {"/bin/cp: ", "Unreadable.bin", "Permission denied"}},
        {"the copy runs out of space",
         [&](const fs::path& carried, std::optional<SwappedProgram>&) {
             // Room for version 1 and the command's folders, not for version 2.
             ASSERT_EQ(mount("qv-small-plug-ins", plugIns.c_str(), "tmpfs", 0, "size=128k"), 0);
             mountedSmallFileSystem = true;
             qvtest::writeFile(carried / "Contents/Resources/Large.bin", std::string(256 * 1024, 'x'));
         },
         false, {"/bin/cp: ", "No space left on device"}},
        {"chown fails",
         [](const fs::path&, std::optional<SwappedProgram>& swapped) {
             swapped.emplace(Driver::SystemPrograms::thisSystem().changeOwner, "echo 'chown: cannot change the owner' >&2; exit 1");
         },
         false, {"chown: cannot change the owner"}},
        {"chmod fails",
         [](const fs::path&, std::optional<SwappedProgram>& swapped) {
             swapped.emplace("/bin/chmod", "echo 'chmod: cannot change the modes' >&2; exit 1");
         },
         false, {"chmod: cannot change the modes"}},
        {"the new bundle cannot be renamed into place",
         [](const fs::path&, std::optional<SwappedProgram>& swapped) {
             swapped.emplace("/bin/mv", "case $1 in */new) echo 'mv: cannot rename' >&2; exit 1 ;; esac\n"
                                        "exec /bin/mv.qv-saved \"$@\"");
         },
         false, {"mv: cannot rename"}},
    };
    const Driver::Version oldVersion{"0.9", "1"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::create_directories(plugIns);
        const fs::path app = "/qv-update-installer/QuorviaMicrophoneInstaller.app";
        fs::create_directories(app.parent_path());
        fs::copy(kInstallerApp, app, fs::copy_options::recursive);
        std::optional<SwappedProgram> swapped;
        row.arrange(app / "Contents/Resources/QuorviaMicrophone.driver", swapped);
        qvtest::InstallerFixture::makeBundle(kInstalled, qvtest::versionPlistXml(oldVersion.name, oldVersion.build));
        const auto installedBefore = qvtest::treeListing(kInstalled);
        AudioServerStandIn server;
        const auto before = server.waitForServerOtherThan(0);
        const auto temporaryBefore = entriesOf(fs::temp_directory_path());

        Driver::Context context = builtInstaller();
        context.mainBundle = app;
        if (row.unreadableStagedFile) {
            context.executeScript = [&](const std::string& source) {
                for (const auto& staging : fs::directory_iterator(fs::temp_directory_path())) {
                    const fs::path file = staging.path() / "QuorviaMicrophone.driver" / unreadable;
                    if (fs::exists(file)) fs::permissions(file, fs::perms::none);
                }
                return runWithoutReadingAnything(source);
            };
        }
        // The window's own road: the action, both of its steps, then what
        // the window draws from its state.
        auto view = std::make_shared<InstallerView::ViewStorage>();
        view->state = InstallerView::initialState(context);
        ASSERT_EQ(view->state.installed, oldVersion);
        view->readInstalled = [&] { return InstallerView::readInstalledVersion(context); };
        view->changed = [] {};
        qvtest::ManualQueue background, main;
        InstallerView::runAction(view, [&] { Driver::install(context); }, InstallerView::Outcome::installed(),
                                 {background.executor(), main.executor()});
        background.runNext();
        main.runNext();

        ASSERT_TRUE(view->state.outcome.has_value());
        EXPECT_EQ(view->state.outcome->kind(), InstallerView::Outcome::Kind::failed);
        const std::string& message = view->state.outcome->message();
        ASSERT_FALSE(message.empty());
        std::cout << row.what << ": " << message << "\n";
        EXPECT_EQ(message.rfind(row.messageParts.front(), 0), 0u) << message;
        for (const auto& part : row.messageParts) EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_NE(message.back(), '\n');
        EXPECT_EQ(qvtest::treeListing(kInstalled), installedBefore);
        EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({kInstalled}));
        EXPECT_EQ(entriesOf(plugIns), std::set<fs::path>{Driver::halDirectory()});
        EXPECT_EQ(entriesOf(fs::temp_directory_path()), temporaryBefore);
        EXPECT_TRUE(server.isAlive(before.pid)) << "the audio server must not be ended after a failed step";
        EXPECT_EQ(server.current().pid, before.pid);
        EXPECT_EQ(view->state.installed, oldVersion);
        const auto content = InstallerView::windowContent(view->state, QV_MICROPHONE_NAME, "Quorvia");
        const auto onThisMac = std::find_if(content.versionRows.begin(), content.versionRows.end(),
                                            [](const auto& shown) { return shown.label == InstallerView::Texts::kOnThisMac; });
        ASSERT_NE(onThisMac, content.versionRows.end());
        EXPECT_EQ(onThisMac->value, InstallerView::versionText(oldVersion));
        ASSERT_TRUE(content.resultLine.has_value());
        EXPECT_EQ(content.resultLine->kind, InstallerView::ResultLine::Kind::failure);

        swapped.reset();
        if (mountedSmallFileSystem) {
            ASSERT_EQ(umount(plugIns.c_str()), 0);
            mountedSmallFileSystem = false;
        }
        fs::remove_all(plugIns);
        fs::remove_all(app.parent_path());
    }
}

// Only "no coreaudiod to end" is forgiven: a server left running, a pgrep
// that cannot tell, or any earlier step still fails the operation with the
// program's message, audio server running or not.
TEST(InstallEndToEnd, EveryOtherFailureOfTheCommandStillFails) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    using Operation = void (*)(const Driver::Context&);
    const Operation install = [](const Driver::Context& context) { Driver::install(context); };
    const Operation uninstall = [](const Driver::Context& context) { Driver::uninstall(context); };
    const auto installedCopy = [] { qvtest::InstallerFixture::makeBundle(kInstalled, qvtest::versionPlistXml("0.9", "1")); };
    const auto halDirectoryIsAFile = [] {
        fs::create_directories(Driver::halDirectory().parent_path());
        qvtest::writeFile(Driver::halDirectory(), "not a directory");
    };
    const std::string killallFails = "echo 'killall: cannot signal coreaudiod' >&2; exit 1";
    const std::string pgrepFails = "echo 'pgrep: cannot read the process table' >&2; exit 3";
    struct Row {
        const char* what;
        Operation operation;
        bool serverRunning;
        std::function<void()> arrange;
        fs::path swapped;
        std::string script;
        std::string expectedMessagePart;
    };
    const std::vector<Row> rows = {
        {"install: killall leaves the server running", install, true, [] {}, "/usr/bin/killall", killallFails,
         "killall: cannot signal coreaudiod"},
        {"removal: killall leaves the server running", uninstall, true, installedCopy, "/usr/bin/killall",
         killallFails, "killall: cannot signal coreaudiod"},
        {"install: no server, and pgrep fails", install, false, [] {}, "/usr/bin/pgrep", pgrepFails,
         "pgrep: cannot read the process table"},
        {"removal: no server, and pgrep fails", uninstall, false, installedCopy, "/usr/bin/pgrep", pgrepFails,
         "pgrep: cannot read the process table"},
        {"install: no server, and mkdir fails", install, false, halDirectoryIsAFile, {}, {}, "/bin/mkdir: "},
        {"install: server running, and mkdir fails", install, true, halDirectoryIsAFile, {}, {}, "/bin/mkdir: "},
        // The lock program's own status for a lock that stayed taken for its
        // minute (a real wait is a minute long).
        {"install: another run holds the lock", install, true, [] {}, "/usr/bin/flock", "exit 75",
         Driver::kAnotherRunIsBusy},
        {"removal: another run holds the lock", uninstall, true, installedCopy, "/usr/bin/flock", "exit 75",
         Driver::kAnotherRunIsBusy},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        std::optional<AudioServerStandIn> server;
        pid_t serverBefore = 0;
        if (row.serverRunning) {
            server.emplace();
            serverBefore = server->waitForServerOtherThan(0).pid;
        } else {
            ASSERT_EQ(pgrepStatus("coreaudiod"), 1);
        }
        std::optional<SwappedProgram> swapped;
        if (!row.swapped.empty()) swapped.emplace(row.swapped, row.script);

        const auto failure = failureOf([&] { row.operation(builtInstaller()); });

        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), Driver::Failure::Kind::message);
        EXPECT_NE(failure->text().find(row.expectedMessagePart), std::string::npos) << failure->text();
        if (server) {
            EXPECT_TRUE(server->isAlive(serverBefore));
            EXPECT_EQ(server->current().pid, serverBefore);
        }
        server.reset();
        swapped.reset();
        fs::remove_all(Driver::halDirectory());
    }
}

// Runs the operation as an ordinary user in a child process, so that the
// stand-in runner goes through pkexec, and gives how it ended: 0 canceled,
// 1 another Driver::Failure, 2 another error, 3 success.
int endAsOrdinaryUser(void (*operation)(const Driver::Context&)) {
    return qvtest::runInChild([operation] {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            return 4;
        }
        try {
            operation(builtInstaller());
        } catch (const Driver::Failure& failure) {
            return failure.kind() == Driver::Failure::Kind::canceled ? 0 : 1;
        } catch (...) {
            return 2;
        }
        return 3;
    });
}

TEST(InstallEndToEnd, DismissedPromptChangesNothing) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    // pkexec as it ends when the user dismisses its authentication dialog.
    fs::remove("/usr/bin/pkexec");
    qvtest::writeFile("/usr/bin/pkexec",
                      "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n");
    fs::permissions("/usr/bin/pkexec", fs::perms(0755));
    qvtest::InstallerFixture::makeBundle(kInstalled, qvtest::versionPlistXml("0.9", "1"));
    const auto installedBefore = qvtest::treeListing(Driver::halDirectory());
    AudioServerStandIn server;
    const auto before = server.waitForServerOtherThan(0);
    const auto temporaryBefore = entriesOf(fs::temp_directory_path());

    EXPECT_EQ(endAsOrdinaryUser([](const Driver::Context& context) { Driver::install(context); }), 0);
    EXPECT_EQ(endAsOrdinaryUser([](const Driver::Context& context) { Driver::uninstall(context); }), 0);

    EXPECT_EQ(qvtest::treeListing(Driver::halDirectory()), installedBefore);
    EXPECT_EQ(entriesOf(fs::temp_directory_path()), temporaryBefore);
    EXPECT_TRUE(server.isAlive(before.pid));
    EXPECT_EQ(server.current().pid, before.pid);
}

// Each system program the command runs is replaced, inside the namespace
// only, by a recorder that logs its arguments and runs the real program.
// The lock program too, which runs the rest of the command.
const std::vector<fs::path> kCommandPrograms = {"/bin/mkdir",     "/bin/rm", "/bin/cp",          "/bin/chown",
                                                "/bin/chmod",     "/bin/mv", "/usr/bin/killall", "/usr/bin/pgrep",
                                                "/usr/bin/flock"};
const fs::path kArgvLog = QV_ARGV_LOG;

void recordCommandPrograms() {
    for (const auto& program : kCommandPrograms) {
        const auto real = fs::canonical(program);
        fs::rename(real, real.string() + ".qv-real");
        fs::copy_file(QV_ARGV_RECORDER, real);
        fs::permissions(real, fs::perms(0755));
    }
}

std::vector<std::vector<std::string>> recordedRuns() {
    std::vector<std::vector<std::string>> runs(1);
    const std::string log = qvtest::readFile(kArgvLog);
    size_t at = 0;
    while (at < log.size()) {
        if (log.compare(at, 4, "end\n") == 0) {
            runs.emplace_back();
            at += 4;
            continue;
        }
        const auto colon = log.find(':', at);
        const size_t length = std::stoul(log.substr(at, colon - at));
        runs.back().push_back(log.substr(colon + 1, length));
        at = colon + 1 + length + 1;
    }
    runs.pop_back();
    fs::remove(kArgvLog);
    return runs;
}

std::string shown(const std::vector<std::string>& run) {
    std::ostringstream text;
    for (const auto& argument : run) {
        // The script the lock program runs is shown by its length alone.
        if (argument.size() > 300) {
            text << " [" << argument.size() << " bytes]";
            continue;
        }
        text << " [";
        for (const unsigned char c : argument) {
            if (c == '\n') {
                text << "\\n";
            } else {
                text << c;
            }
        }
        text << "]";
    }
    return text.str();
}

TEST(InstallEndToEnd, HostileNamesReachEachProgramAsOneArgument) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    recordCommandPrograms();
    AudioServerStandIn server;
    auto status = server.waitForServerOtherThan(0);
    const fs::path hostileTemporary =
        fs::temp_directory_path() / "tmp 'it''s' \"q\" \\ $(touch QV_CANARY) `touch QV_CANARY`; touch QV_CANARY\nü";
    const fs::path workingDirectory = fs::temp_directory_path() / "canary watch";
    fs::create_directories(workingDirectory);
    fs::current_path(workingDirectory);

    for (const auto& name : qvtest::hostileNames()) {
        SCOPED_TRACE(name.what);
        qvtest::TempDir appRoot;
        const auto app = appRoot.path() / name.text / "Installer.app";
        fs::create_directories(app / "Contents/Resources");
        fs::copy(kCarried, app / "Contents/Resources" / name.text, fs::copy_options::recursive);
        fs::create_directories(hostileTemporary);
        auto context = Driver::Context::system();
        context.mainBundle = app;
        context.temporaryDirectory = hostileTemporary;
        const auto destination = (Driver::halDirectory() / name.text).string();

        Driver::install(context);

        const auto installRuns = recordedRuns();
        // Nothing was installed, so nothing is renamed aside; pgrep runs only
        // when killall found nothing to end, and here it ended the server.
        ASSERT_EQ(installRuns.size(), 9u);
        EXPECT_EQ(installRuns[0], (std::vector<std::string>{"/bin/mkdir", "-p", Driver::halDirectory().string()}));
        ASSERT_EQ(installRuns[1].size(), 9u);
        EXPECT_EQ(std::vector<std::string>(installRuns[1].begin(), installRuns[1].begin() + 8),
                  (std::vector<std::string>{"/usr/bin/flock", "-w", "60", "-E", "75", kLockFile.string(), "/bin/sh",
                                            "-c"}));
        ASSERT_EQ(installRuns[2].size(), 4u);
        EXPECT_EQ(installRuns[2][0], "/bin/mkdir");
        EXPECT_EQ(installRuns[2][1], "-m");
        EXPECT_EQ(installRuns[2][2], "700");
        const fs::path temporary = installRuns[2][3];
        EXPECT_EQ(temporary.parent_path(), Driver::halDirectory());
        EXPECT_EQ(temporary.filename().string().rfind(".QuorviaMicrophoneInstaller-", 0), 0u) << temporary;
        const auto incoming = (temporary / "new").string();
        ASSERT_EQ(installRuns[3].size(), 4u);
        const auto& staged = installRuns[3][2];
        EXPECT_EQ(installRuns[3][0], "/bin/cp");
        EXPECT_EQ(installRuns[3][1], "-R");
        EXPECT_EQ(fs::path(staged).parent_path().parent_path(), hostileTemporary);
        EXPECT_EQ(fs::path(staged).filename(), name.text);
        EXPECT_EQ(installRuns[3][3], incoming);
        EXPECT_EQ(installRuns[4], (std::vector<std::string>{"/bin/chown", "-R", "root:root", incoming}));
        EXPECT_EQ(installRuns[5], (std::vector<std::string>{"/bin/chmod", "-R", "u=rwX,go=rX", incoming}));
        EXPECT_EQ(installRuns[6], (std::vector<std::string>{"/bin/mv", incoming, destination}));
        EXPECT_EQ(installRuns[7], (std::vector<std::string>{"/bin/rm", "-rf", temporary.string()}));
        EXPECT_EQ(installRuns[8], (std::vector<std::string>{"/usr/bin/killall", "-9", "coreaudiod"}));
        std::cout << name.what << ":\n ";
        for (const auto& run : installRuns) std::cout << shown(run) << "\n ";

        EXPECT_EQ(qvtest::treeListing(destination), qvtest::treeListing(kCarried));
        EXPECT_TRUE(fs::is_empty(hostileTemporary));
        EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
        status = server.waitForServerOtherThan(status.pid);
        EXPECT_EQ(status.devices, kInstalledDevices);

        Driver::uninstall(context);

        const auto uninstallRuns = recordedRuns();
        ASSERT_EQ(uninstallRuns.size(), 5u);
        EXPECT_EQ(uninstallRuns[0][0], "/usr/bin/flock");
        ASSERT_EQ(uninstallRuns[1].size(), 4u);
        const fs::path removed = uninstallRuns[1][3];
        EXPECT_EQ(removed.parent_path(), Driver::halDirectory());
        EXPECT_EQ(uninstallRuns[2], (std::vector<std::string>{"/bin/mv", destination, (removed / "old").string()}));
        EXPECT_EQ(uninstallRuns[3], (std::vector<std::string>{"/bin/rm", "-rf", removed.string()}));
        EXPECT_EQ(uninstallRuns[4], (std::vector<std::string>{"/usr/bin/killall", "-9", "coreaudiod"}));
        for (const auto& run : uninstallRuns) std::cout << shown(run) << "\n";
        EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({}));
        status = server.waitForServerOtherThan(status.pid);
        EXPECT_TRUE(status.devices.empty());

        for (const auto& place : {workingDirectory, fs::path("/"), fs::temp_directory_path(), hostileTemporary,
                                  Driver::halDirectory(), app.parent_path()}) {
            EXPECT_FALSE(fs::exists(place / qvtest::kCanary)) << place;
        }
        EXPECT_TRUE(fs::is_empty(workingDirectory));
    }
}

// A copy of the built installer at a place of the test's own, whose carried
// bundle the test may change, with version 1 installed and the audio server
// running; it checks afterwards that a refused or failed install changed
// nothing: the installed bundle byte for byte, the HAL folder and its parent
// hold nothing else, the temporary folder is as before, and the server was
// not ended.
class UpdateScene {
public:
    UpdateScene() {
        fs::create_directories(app_.parent_path());
        fs::copy(kInstallerApp, app_, fs::copy_options::recursive);
        qvtest::InstallerFixture::makeBundle(kInstalled, qvtest::versionPlistXml("0.9", "1"));
        installedBefore_ = qvtest::treeListing(kInstalled);
        halBefore_ = entriesOf(Driver::halDirectory());
        temporaryBefore_ = entriesOf(fs::temp_directory_path());
        serverBefore_ = server_.waitForServerOtherThan(0).pid;
    }
    ~UpdateScene() {
        fs::remove_all(app_.parent_path());
        fs::remove_all(Driver::halDirectory().parent_path());
    }
    UpdateScene(const UpdateScene&) = delete;
    UpdateScene& operator=(const UpdateScene&) = delete;

    fs::path carried() const { return app_ / "Contents/Resources/QuorviaMicrophone.driver"; }
    AudioServerStandIn& server() { return server_; }
    pid_t serverBefore() const { return serverBefore_; }
    Driver::Context context() const {
        Driver::Context context = builtInstaller();
        context.mainBundle = app_;
        return context;
    }
    // After a run that changed nothing; a run of the command leaves its lock
    // file, a refusal before the prompt does not even that.
    void expectNothingChanged(bool commandRan) {
        EXPECT_EQ(qvtest::treeListing(kInstalled), installedBefore_);
        auto hal = halBefore_;
        if (commandRan) hal.insert(kLockFile);
        EXPECT_EQ(entriesOf(Driver::halDirectory()), hal);
        EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
        EXPECT_EQ(entriesOf(fs::temp_directory_path()), temporaryBefore_);
        EXPECT_TRUE(server_.isAlive(serverBefore_)) << "the audio server must not be ended";
        EXPECT_EQ(server_.current().pid, serverBefore_);
    }

private:
    fs::path app_ = "/qv-scene/QuorviaMicrophoneInstaller.app";
    std::vector<std::string> installedBefore_;
    std::set<fs::path> halBefore_, temporaryBefore_;
    AudioServerStandIn server_;
    pid_t serverBefore_ = 0;
};

// A tree an ordinary user owns, with modes of the user's choice, that a
// carried link may point into; root must neither install it nor change it.
fs::path usersTree() {
    const fs::path tree = "/qv-user/tree.driver";
    qvtest::InstallerFixture::makeBundle(tree, qvtest::versionPlistXml("6.6", "6"));
    fs::permissions(tree / "Contents/Info.plist", fs::perms(0600));
    for (const auto& entry : fs::recursive_directory_iterator("/qv-user")) {
        EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    return tree;
}

TEST(InstallEndToEnd, CarriedBundleThatIsNotRealFilesIsRefusedBeforeThePrompt) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    struct Row {
        const char* what;
        std::function<void(const fs::path& carried)> arrange;
        std::string problem;
    };
    const std::vector<Row> rows = {
        {"the bundle is a link to a user's tree",
         [](const fs::path& carried) {
             fs::remove_all(carried);
             fs::create_symlink(usersTree(), carried);
         },
         "it is a link, not a folder"},
        {"the executable is a link to a user's file",
         [](const fs::path& carried) {
             const auto executable = carried / "Contents/MacOS/QuorviaMicrophone";
             fs::remove(executable);
             fs::create_symlink(usersTree() / "Contents/MacOS/QuorviaMicrophone", executable);
         },
         "Contents/MacOS/QuorviaMicrophone is a link"},
        {"the bundle is a plain file",
         [](const fs::path& carried) {
             fs::remove_all(carried);
             qvtest::writeFile(carried, "abc");
         },
         "it is not a folder"},
        {"the executable is missing",
         [](const fs::path& carried) { fs::remove(carried / "Contents/MacOS/QuorviaMicrophone"); },
         "Contents/MacOS/QuorviaMicrophone is missing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        row.arrange(scene.carried());
        const auto usersFiles = fs::exists("/qv-user") ? qvtest::treeListing("/qv-user") : std::vector<std::string>{};

        const auto failure = failureOf([&] { Driver::install(scene.context()); });

        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->text(),
                  "This app's driver QuorviaMicrophone.driver cannot be installed: " + row.problem + ".");
        scene.expectNothingChanged(false);
        if (!usersFiles.empty()) {
            EXPECT_EQ(qvtest::treeListing("/qv-user"), usersFiles);
        }
        fs::remove_all("/qv-user");
    }
}

// What a process of the same user could do to the staged copy while the
// administrator prompt shows: the test's runner does it, then runs the real
// command. Root checks its own copy against the listing made before the
// prompt and refuses, naming the entry.
TEST(InstallEndToEnd, StagedCopyChangedBeforeTheRootCopyIsRefused) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    struct Row {
        const char* what;
        std::function<void(const fs::path& staged)> change;
        std::string entry;
    };
    const std::vector<Row> rows = {
        {"the executable rewritten, same size",
         [](const fs::path& staged) {
             const auto executable = staged / "Contents/MacOS/QuorviaMicrophone";
             std::string code = qvtest::readFile(executable);
             code[code.size() / 2] = static_cast<char>(code[code.size() / 2] ^ 1);
             qvtest::writeFile(executable, code);
         },
         "Contents/MacOS/QuorviaMicrophone"},
        {"a file added",
         [](const fs::path& staged) { qvtest::writeFile(staged / "Contents/Resources/Extra.plist", "more"); },
         "Contents/Resources/Extra.plist"},
        {"the Info.plist swapped for a link to a root-only file",
         [](const fs::path& staged) {
             fs::remove(staged / "Contents/Info.plist");
             fs::create_symlink("/etc/shadow", staged / "Contents/Info.plist");
         },
         "Contents/Info.plist"},
        {"the bundle swapped for a link to a user's tree",
         [](const fs::path& staged) {
             fs::remove_all(staged);
             fs::create_symlink(usersTree(), staged);
         },
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        auto context = scene.context();
        context.executeScript = [&](const std::string& source) {
            for (const auto& staging : fs::directory_iterator(fs::temp_directory_path())) {
                const fs::path staged = staging.path() / "QuorviaMicrophone.driver";
                if (fs::exists(fs::symlink_status(staged))) row.change(staged);
            }
            return SystemServices::executeScript(source);
        };

        const auto failure = failureOf([&] { Driver::install(context); });

        ASSERT_TRUE(failure.has_value());
        const std::string shown = "QuorviaMicrophone.driver" + (row.entry.empty() ? "" : "/" + row.entry);
        EXPECT_EQ(failure->text(), "The copy to install differs from the driver this app carries, at " + shown +
                                       ". Nothing was changed.");
        scene.expectNothingChanged(true);
        if (fs::exists("/qv-user")) {
            // Modes and owners included: nothing followed the link.
            struct stat info {};
            ASSERT_EQ(stat("/qv-user/tree.driver/Contents/Info.plist", &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(info.st_uid, 65534u);
        }
        fs::remove_all("/qv-user");
    }
}

// The kernel drops a lock when its holder dies: the lock file a crashed run
// leaves behind stops nobody. It is root's alone.
TEST(InstallEndToEnd, LockLeftByACrashedRunDoesNotBlock) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    fs::create_directories(Driver::halDirectory());
    // The lock's holder alone: -o keeps the program it runs from holding it
    // too, so that the lock goes with the holder.
    qvtest::RunningProgram crashed({"/usr/bin/flock", "-o", kLockFile.string(), "/bin/sleep", "600"});
    while (!fs::exists(kLockFile)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    crashed.signalAndWait(SIGKILL);
    ASSERT_TRUE(fs::exists(kLockFile));

    const auto started = std::chrono::steady_clock::now();
    Driver::install(builtInstaller());

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "it waited for the lock";
    EXPECT_EQ(qvtest::treeListing(kInstalled), qvtest::treeListing(kCarried));
    EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({kInstalled}));
}

// Installs and removals started together take turns: after each round the
// HAL folder holds the whole carried bundle or nothing of it, never a bundle
// with another run's copy inside, and no run failed.
TEST(InstallEndToEnd, InstallsAndRemovalsAtOnceTakeTurns) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    using Operation = void (*)(const Driver::Context&);
    const Operation install = [](const Driver::Context& context) { Driver::install(context); };
    const Operation uninstall = [](const Driver::Context& context) { Driver::uninstall(context); };
    const auto carried = qvtest::treeListing(kCarried);
    struct Round {
        const char* what;
        std::vector<Operation> operations;
    };
    std::vector<Round> rounds;
    for (int i = 0; i < 3; ++i) rounds.push_back({"three installs", {install, install, install}});
    for (int i = 0; i < 3; ++i) rounds.push_back({"an install and a removal", {install, uninstall}});
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        std::vector<std::optional<std::string>> failures(round.operations.size());
        std::vector<std::thread> runs;
        for (size_t i = 0; i < round.operations.size(); ++i) {
            runs.emplace_back([&, i] {
                try {
                    round.operations[i](builtInstaller());
                } catch (...) {
                    failures[i] = Driver::failureMessage(std::current_exception()).value_or("canceled");
                }
            });
        }
        for (auto& run : runs) run.join();

        for (const auto& failure : failures) EXPECT_EQ(failure, std::nullopt);
        if (fs::exists(kInstalled)) {
            EXPECT_EQ(qvtest::treeListing(kInstalled), carried);
            EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({kInstalled}));
        } else {
            EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({}));
        }
        EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
    }
}

// The swap stays on the HAL folder's own file system: a HAL folder that is a
// link to another volume, or the mount point of a file system of its own.
// An mv that refuses to cross file systems shows that no rename does (GNU
// and BSD mv would otherwise copy and delete, which is not all or nothing);
// an update that fails there leaves nothing behind either.
TEST(InstallEndToEnd, HalFolderOnAFileSystemOfItsOwn) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    const fs::path plugIns = Driver::halDirectory().parent_path();
    const fs::path otherVolume = "/qv-other-volume";
    struct Row {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const std::vector<Row> rows = {
        {"a link to a folder on another volume",
         [&] {
             fs::create_directories(otherVolume);
             ASSERT_EQ(mount("qv-other-volume", otherVolume.c_str(), "tmpfs", 0, "mode=0755"), 0);
             fs::create_directories(otherVolume / "HAL");
             fs::create_directories(plugIns);
             fs::create_directory_symlink(otherVolume / "HAL", Driver::halDirectory());
         },
         [&] { ASSERT_EQ(umount(otherVolume.c_str()), 0); }},
        {"its own mount point",
         [&] {
             fs::create_directories(Driver::halDirectory());
             ASSERT_EQ(mount("qv-hal", Driver::halDirectory().c_str(), "tmpfs", 0, "mode=0755"), 0);
         },
         [&] { ASSERT_EQ(umount(Driver::halDirectory().c_str()), 0); }},
    };
    const std::string refuseToCross =
        "for last; do :; done\n"
        "target=$(/usr/bin/dirname \"$last\")\n"
        "[ \"$(/usr/bin/stat -c %d \"$1\")\" = \"$(/usr/bin/stat -L -c %d \"$target\")\" ] ||"
        " { echo \"mv: $1 and $last are on different file systems\" >&2; exit 1; }\n"
        "exec /bin/mv.qv-saved \"$@\"";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        qvtest::InstallerFixture::makeBundle(kInstalled, qvtest::versionPlistXml("0.9", "1"));
        std::optional<SwappedProgram> mv(std::in_place, "/bin/mv", refuseToCross);

        Driver::install(builtInstaller());

        EXPECT_EQ(qvtest::treeListing(kInstalled), qvtest::treeListing(kCarried));
        expectOwnedByRoot(kInstalled);
        EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({kInstalled}));
        EXPECT_EQ(entriesOf(plugIns), std::set<fs::path>{Driver::halDirectory()});

        // And a failing update leaves the installed one and nothing else.
        const auto installed = qvtest::treeListing(kInstalled);
        {
            SwappedProgram chmod("/bin/chmod", "echo 'chmod: cannot change the modes' >&2; exit 1");
            const auto failure = failureOf([] { Driver::install(builtInstaller()); });
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->text().find("chmod: cannot change the modes"), std::string::npos) << failure->text();
        }
        EXPECT_EQ(qvtest::treeListing(kInstalled), installed);
        EXPECT_EQ(entriesOf(Driver::halDirectory()), withLockFile({kInstalled}));
        EXPECT_EQ(entriesOf(plugIns), std::set<fs::path>{Driver::halDirectory()});

        mv.reset();
        fs::remove_all(kInstalled);
        row.undo();
        fs::remove_all(plugIns);
        fs::remove_all(otherVolume);
    }
}

// The whole road of the Install button: the action, the command, the audio
// server ended and started again, and "Installed" only once the microphone
// and the Feed are published; the window busy all along. A bundle the audio
// server cannot load is in place, but the window says it is not published.
TEST(InstallEndToEnd, InstalledOnlyOnceTheDevicesArePublished) {
    QV_RUN_INSIDE_INSTALL_NAMESPACE();
    struct Row {
        const char* what;
        bool loadable;
        InstallerView::Outcome expected;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"the built driver", true, InstallerView::Outcome::installed(), ""},
        {"an executable the audio server cannot load", false, InstallerView::Outcome::installedNotPublished(),
         InstallerView::Texts::kNotPublishedLine},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        if (!row.loadable) qvtest::writeFile(scene.carried() / "Contents/MacOS/QuorviaMicrophone", "not a plug-in");
        const auto context = scene.context();
        auto view = std::make_shared<InstallerView::ViewStorage>();
        view->state = InstallerView::initialState(context);
        view->readInstalled = [&] { return InstallerView::readInstalledVersion(context); };
        view->changed = [] {};
        qvtest::ManualQueue background, main;
        InstallerView::runAction(view, [&] { Driver::install(context); }, InstallerView::Outcome::installed(),
                                 {background.executor(), main.executor()},
                                 InstallerView::publicationConfirmation(context, std::chrono::seconds(2)));
        EXPECT_TRUE(view->state.isWorking);
        background.runNext();
        EXPECT_TRUE(view->state.isWorking) << "busy until the outcome is shown";
        main.runNext();

        ASSERT_TRUE(view->state.outcome.has_value());
        EXPECT_EQ(*view->state.outcome, row.expected);
        EXPECT_EQ(qvtest::readFile(kInstalled / "Contents/MacOS/QuorviaMicrophone"),
                  qvtest::readFile(scene.carried() / "Contents/MacOS/QuorviaMicrophone"));
        const auto content = InstallerView::windowContent(view->state, QV_MICROPHONE_NAME, "Quorvia");
        ASSERT_TRUE(content.resultLine.has_value());
        EXPECT_EQ(content.resultLine->kind, row.loadable ? InstallerView::ResultLine::Kind::success
                                                         : InstallerView::ResultLine::Kind::failure);
        if (!row.line.empty()) {
            EXPECT_EQ(content.resultLine->text, row.line);
        }
        // What the restarted audio server loaded, as the window said.
        const auto restarted = scene.server().waitForServerOtherThan(scene.serverBefore());
        EXPECT_EQ(restarted.devices, row.loadable ? kInstalledDevices : std::vector<std::string>{}) << scene.server().log();
        EXPECT_EQ(restarted.failures.empty(), row.loadable) << scene.server().log();

        // The Uninstall button: removed once neither device is published.
        InstallerView::runAction(view, [&] { Driver::uninstall(context); }, InstallerView::Outcome::removed(),
                                 {background.executor(), main.executor()},
                                 InstallerView::publicationConfirmation(context, std::chrono::seconds(2)));
        background.runNext();
        main.runNext();
        EXPECT_EQ(view->state.outcome, InstallerView::Outcome::removed());
        EXPECT_FALSE(fs::exists(kInstalled));
        EXPECT_TRUE(scene.server().waitForServerOtherThan(restarted.pid).devices.empty());
    }
}

}  // namespace
