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

#include "AudioServerStandIn.h"
#include "plugin/Driver.h"
#include "HostileNames.h"
#include "InstallNamespace.h"
#include "InstallerFixture.h"
#include "ManualQueue.h"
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

// Every entry of the tree, the top included, belongs to root:wheel.
void expectOwnedByRootWheel(const fs::path& tree) {
    const group* wheel = getgrnam("wheel");
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(wheel->gr_gid, 0u) << "wheel must differ from root's group for this check to mean anything";
    std::vector<fs::path> paths{tree};
    for (const auto& entry : fs::recursive_directory_iterator(tree)) paths.push_back(entry.path());
    for (const auto& path : paths) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 0u) << path;
        EXPECT_EQ(info.st_gid, wheel->gr_gid) << path;
    }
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
    expectOwnedByRootWheel(kInstalled);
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
    expectOwnedByRootWheel(kInstalled);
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
    expectOwnedByRootWheel(kInstalled);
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
    expectOwnedByRootWheel(kInstalled);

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
             swapped.emplace("/usr/sbin/chown", "echo 'chown: cannot change the owner' >&2; exit 1");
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
        EXPECT_EQ(entriesOf(Driver::halDirectory()), std::set<fs::path>{kInstalled});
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
const std::vector<fs::path> kCommandPrograms = {"/bin/mkdir", "/bin/rm",          "/bin/cp",        "/usr/sbin/chown",
                                                "/bin/chmod", "/bin/mv",          "/usr/bin/killall", "/usr/bin/pgrep"};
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
        ASSERT_EQ(installRuns.size(), 8u);
        EXPECT_EQ(installRuns[0], (std::vector<std::string>{"/bin/mkdir", "-p", Driver::halDirectory().string()}));
        ASSERT_EQ(installRuns[1].size(), 2u);
        EXPECT_EQ(installRuns[1][0], "/bin/mkdir");
        const fs::path temporary = installRuns[1][1];
        EXPECT_EQ(temporary.parent_path(), Driver::halDirectory().parent_path());
        EXPECT_EQ(temporary.filename().string().rfind(".QuorviaMicrophoneInstaller-", 0), 0u) << temporary;
        const auto incoming = (temporary / "new").string();
        ASSERT_EQ(installRuns[2].size(), 4u);
        const auto& staged = installRuns[2][2];
        EXPECT_EQ(installRuns[2][0], "/bin/cp");
        EXPECT_EQ(installRuns[2][1], "-RX");
        EXPECT_EQ(fs::path(staged).parent_path().parent_path(), hostileTemporary);
        EXPECT_EQ(fs::path(staged).filename(), name.text);
        EXPECT_EQ(installRuns[2][3], incoming);
        EXPECT_EQ(installRuns[3], (std::vector<std::string>{"/usr/sbin/chown", "-R", "root:wheel", incoming}));
        EXPECT_EQ(installRuns[4], (std::vector<std::string>{"/bin/chmod", "-R", "u=rwX,go=rX", incoming}));
        EXPECT_EQ(installRuns[5], (std::vector<std::string>{"/bin/mv", incoming, destination}));
        EXPECT_EQ(installRuns[6], (std::vector<std::string>{"/bin/rm", "-rf", temporary.string()}));
        EXPECT_EQ(installRuns[7], (std::vector<std::string>{"/usr/bin/killall", "-9", "coreaudiod"}));
        std::cout << name.what << ":\n ";
        for (const auto& run : installRuns) std::cout << shown(run) << "\n ";

        EXPECT_EQ(qvtest::treeListing(destination), qvtest::treeListing(kCarried));
        EXPECT_TRUE(fs::is_empty(hostileTemporary));
        EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
        status = server.waitForServerOtherThan(status.pid);
        EXPECT_EQ(status.devices, kInstalledDevices);

        Driver::uninstall(context);

        const auto uninstallRuns = recordedRuns();
        ASSERT_EQ(uninstallRuns.size(), 3u);
        ASSERT_EQ(uninstallRuns[0].size(), 3u);
        EXPECT_EQ(uninstallRuns[0][0], "/bin/mv");
        EXPECT_EQ(uninstallRuns[0][1], destination);
        const fs::path removed = uninstallRuns[0][2];
        EXPECT_EQ(removed.parent_path(), Driver::halDirectory().parent_path());
        EXPECT_EQ(uninstallRuns[1], (std::vector<std::string>{"/bin/rm", "-rf", removed.string()}));
        EXPECT_EQ(uninstallRuns[2], (std::vector<std::string>{"/usr/bin/killall", "-9", "coreaudiod"}));
        for (const auto& run : uninstallRuns) std::cout << shown(run) << "\n";
        EXPECT_EQ(entriesOf(Driver::halDirectory().parent_path()), std::set<fs::path>{Driver::halDirectory()});
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_TRUE(fs::is_empty(Driver::halDirectory()));
        status = server.waitForServerOtherThan(status.pid);
        EXPECT_TRUE(status.devices.empty());

        for (const auto& place : {workingDirectory, fs::path("/"), fs::temp_directory_path(), hostileTemporary,
                                  Driver::halDirectory(), app.parent_path()}) {
            EXPECT_FALSE(fs::exists(place / qvtest::kCanary)) << place;
        }
        EXPECT_TRUE(fs::is_empty(workingDirectory));
    }
}

}  // namespace
