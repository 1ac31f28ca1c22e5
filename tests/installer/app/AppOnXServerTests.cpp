// The built installer application on a real X server (Xvfb), inside the
// install tests' private namespace: it opens its window titled with the
// microphone name, Return starts the install, the bundle lands in the HAL
// directory, the audio server is restarted, and the window then shows what
// the window itself draws for a finished install: the green line and
// "Install Again". The last check compares the application's window, pixel
// for pixel, with a window this test draws in that state on the same server.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "AudioServerStandIn.h"
#include "InstallNamespace.h"
#include "app/InstallerWindow.h"
#include "Program.h"
#include "app/QtExecutors.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kInstallerApp = QV_INSTALLER_APP_DIR;
const fs::path kExecutable = kInstallerApp / "Contents/MacOS/QuorviaMicrophoneInstaller";
const fs::path kInstalled = Driver::halDirectory() / "QuorviaMicrophone.driver";

// Started programs print to the test's own log, as they would in a terminal.
const qvtest::ProgramOutput kShownOutput{std::nullopt, STDOUT_FILENO};

// A program this test started, killed when the object goes; null when it
// could not be started, with the reason in `why`.
std::unique_ptr<qvtest::RunningProgram> start(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& extraEnvironment, std::string& why) {
    try {
        return std::make_unique<qvtest::RunningProgram>(
            arguments, kShownOutput, qvtest::ProgramSettings{qvtest::ProgramErrors::shown, extraEnvironment});
    } catch (const std::system_error& error) {
        why = error.code().message();
        return nullptr;
    }
}

// Runs a program to its end and gives its standard output; empty on failure.
std::string outputOf(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    std::string output;
    try {
        const auto run =
            qvtest::runProgram(arguments, {}, qvtest::ProgramSettings{qvtest::ProgramErrors::shown, extraEnvironment});
        if (run.status == 0) output = run.out;
    } catch (const std::system_error&) {
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

bool onPath(const std::string& program) { return !outputOf({"sh", "-c", "command -v " + program}, {}).empty(); }

// Xvfb on a display it picks itself; the display is empty when it failed,
// with the reason in `why` when it could not be started at all.
struct XServer {
    std::unique_ptr<qvtest::RunningProgram> process;
    std::string display;
    std::string why;

    XServer() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        process = start({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1400x900x24", "-nolisten",
                         "tcp"},
                        {}, why);
        close(pipeFds[1]);
        // Xvfb writes the display number and a line break once it listens.
        std::string number;
        char next = 0;
        while (read(pipeFds[0], &next, 1) == 1 && next != '\n') number += next;
        close(pipeFds[0]);
        if (next == '\n' && !number.empty()) display = ":" + number;
    }
};

// How many pixels differ; -1 when the sizes differ.
long differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) count += left.pixel(x, y) != right.pixel(x, y);
    }
    return count;
}

TEST(InstallerAppOnXServer, ReturnInstallsAndTheWindowShowsTheResult) {
    for (const char* program : {"Xvfb", "xdotool"}) {
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
    }
    QV_RUN_INSIDE_INSTALL_NAMESPACE();

    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start: " << x.why;
    const std::vector<std::string> display = {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb",
                                              // The app is ended by a signal;
                                              // a leak report is not asked for.
                                              "ASAN_OPTIONS=detect_leaks=0"};
    qvtest::AudioServerStandIn server;
    const auto before = server.waitForServerOtherThan(0);
    ASSERT_FALSE(fs::exists(kInstalled));

    std::string appNotStarted;
    const auto app = start({kExecutable.string()}, display, appNotStarted);
    ASSERT_NE(app, nullptr) << appNotStarted;
    const std::string window = outputOf(
        {"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" QV_MICROPHONE_NAME "$"},
        display);
    ASSERT_FALSE(window.empty()) << "no window titled \"" QV_MICROPHONE_NAME "\" appeared";
    ASSERT_EQ(outputOf({"xdotool", "getwindowname", window}, display), QV_MICROPHONE_NAME);
    outputOf({"xdotool", "windowmove", "--sync", window, "0", "0"}, display);

    outputOf({"xdotool", "windowfocus", "--sync", window, "key", "Return"}, display);

    const auto after = server.waitForServerOtherThan(before.pid);
    EXPECT_EQ(after.devices, (std::vector<std::string>{QV_MICROPHONE_NAME, QV_MICROPHONE_NAME " Feed"}));
    ASSERT_TRUE(fs::is_directory(kInstalled));

    // The same window, drawn here in the state a finished install leaves.
    qputenv("DISPLAY", QByteArray::fromStdString(x.display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "x_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Driver::Context context = Driver::Context::system();
    context.mainBundle = kInstallerApp;
    const QPixmap icon(QString::fromStdString((kInstallerApp / "Contents/Resources/QuorviaMicrophoneInstaller.png").string()));
    InstallerWindow expected(context, {[] {}, [] {}, qtExecutors(&application)}, icon);
    const auto version = Driver::readVersion(Driver::carriedURL(context));
    ASSERT_TRUE(version.has_value());
    expected.setState({version, false, InstallerView::Outcome::installed(), version});
    expected.move(700, 0);
    expected.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&expected));

    const WId appWindow = std::stoul(window);
    long differing = -2;
    QSize appSize;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        QApplication::processEvents();
        const QImage shown = QApplication::primaryScreen()->grabWindow(appWindow).toImage();
        const QImage drawn = QApplication::primaryScreen()->grabWindow(expected.winId()).toImage();
        appSize = shown.size();
        differing = differingPixels(shown, drawn);
        if (differing == 0) break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(differing, 0) << "the application's window (" << appSize.width() << "x" << appSize.height()
                            << ") differs from the finished-install window ("
                            << expected.width() << "x" << expected.height() << ")";
    EXPECT_EQ(appSize.width(), InstallerWindow::kWidth);
    EXPECT_EQ(appSize.height(), expected.height());
}

}  // namespace
