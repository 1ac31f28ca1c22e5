// The installer window announces an outcome when it appears. Qt hands events
// to a screen reader only while one listens, so the window runs where one
// can: on an X server of its own (Xvfb) with a session bus and the AT-SPI
// accessibility bus (dbus-run-session, at-spi-bus-launcher), in a child run
// of this program, through Qt's own AT-SPI bridge. The events are caught
// before the bridge passes them on.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <iostream>

#include "AccessibilityTree.h"
#include "Program.h"
#include "WindowFixture.h"

namespace {

using InstallerView::Outcome;
using namespace qvtest;

constexpr const char* kSessionVariable = "QV_ACCESSIBILITY_SESSION";
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

const std::string kInstalled = "Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app.";
const std::string kFailure = "/bin/cp: No space left on device";

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
constexpr QAccessible::Event kAnnouncement = QAccessible::Announcement;
#else
constexpr QAccessible::Event kAnnouncement = QAccessible::Alert;
#endif

struct SeenEvent {
    QObject* object;
    std::string text;
};
std::vector<SeenEvent>* seenEvents = nullptr;

void recordAnnouncement(QAccessibleEvent* event) {
    if (!seenEvents || event->type() != kAnnouncement) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const QString text = static_cast<QAccessibleAnnouncementEvent*>(event)->message();
#else
    // An alert is read by its name.
    const QString text = event->accessibleInterface()->text(QAccessible::Name);
#endif
    seenEvents->push_back({event->object(), text.toStdString()});
}

// Catches what the window announces while it lives.
struct AnnouncementCapture {
    std::vector<SeenEvent> events;
    QAccessible::UpdateHandler previous;
    AnnouncementCapture() : previous(QAccessible::installUpdateHandler(recordAnnouncement)) { seenEvents = &events; }
    ~AnnouncementCapture() {
        seenEvents = nullptr;
        QAccessible::installUpdateHandler(previous);
    }
};

// The child run: the window on the X server, with the bridge listening.
TEST(InstallerWindowAnnouncement, DISABLED_InAnAccessibilitySession) {
    ASSERT_TRUE(std::getenv(kSessionVariable)) << "started by AnnouncesTheOutcomeWhenItAppears";
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    int argc = 1;
    char name[] = "window_announcement_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The bridge connects to the accessibility bus in the event loop.
    for (int wait = 0; wait < 100 && !QAccessible::isActive(); ++wait) QTest::qWait(50);
    ASSERT_TRUE(QAccessible::isActive()) << "Qt's AT-SPI bridge did not connect";

    WindowFixture f;
    AnnouncementCapture capture;
    auto* resultLine = f.child<QWidget>("resultLine");
    std::cout << "== before the install\n" << joined(treeOf(f.window.get()));

    QTest::mouseClick(f.child<QPushButton>("installButton"), Qt::LeftButton);
    ASSERT_EQ(f.background.tasks.size(), 1u);
    std::cout << "== while it runs\n" << joined(treeOf(f.window.get()));
    f.background.runNext();
    InstallerFixture::makeBundle(f.installer.hal() / "QuorviaMicrophone.driver", versionPlistXml("2.1", "58"));
    EXPECT_TRUE(capture.events.empty()) << "nothing is announced while it runs";
    f.main.runNext();
    QApplication::processEvents();
    std::cout << "== after it\n" << joined(treeOf(f.window.get()));

    ASSERT_EQ(capture.events.size(), 1u);
    EXPECT_EQ(capture.events[0].object, resultLine);
    EXPECT_EQ(capture.events[0].text, kInstalled);

    // Drawn again unchanged, it says nothing more; a failure is announced as
    // one, although the message does not say so; another result replacing
    // the one shown is announced too.
    f.show(f.window->state());
    EXPECT_EQ(capture.events.size(), 1u);
    f.show({v21_57, false, Outcome::failed(kFailure), v21_58});
    ASSERT_EQ(capture.events.size(), 2u);
    EXPECT_EQ(capture.events[1].text, "Error: " + kFailure);
    f.show({v21_57, false, Outcome::failed("Disk on fire"), v21_58});
    ASSERT_EQ(capture.events.size(), 3u);
    EXPECT_EQ(capture.events[2].text, "Error: Disk on fire");
    f.window.reset();
}

TEST(InstallerWindowAnnouncement, AnnouncesTheOutcomeWhenItAppears) {
    for (const char* program : {"xvfb-run", "xauth", "dbus-run-session", kBusLauncher}) {
        const auto found = runProgram({"sh", "-c", std::string("command -v ") + program});
        if (found.status != 0) {
            GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The bus launcher lives as long as the session bus, which ends with the
    // child run; the X server ends with it too.
    const auto run = runProgram(
        {"xvfb-run", "--auto-servernum", "--server-args=-screen 0 1400x900x24 -nolisten tcp", "dbus-run-session", "--",
         "sh", "-c", std::string(kBusLauncher) + " & exec \"$@\"", "sh", self, "--gtest_also_run_disabled_tests",
         "--gtest_filter=InstallerWindowAnnouncement.DISABLED_InAnAccessibilitySession"},
        {}, ProgramSettings{ProgramErrors::collected, {std::string(kSessionVariable) + "=1"}});
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
