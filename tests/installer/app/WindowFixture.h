// The installer window under Qt's offscreen platform: the application the
// window tests share, a window over a fixture installer, and every state the
// tests draw.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Artwork.h"
#include "InstallerFixture.h"
#include "app/InstallerWindow.h"
#include "ManualQueue.h"

namespace qvtest {

using InstallerView::Outcome;
using InstallerView::State;
namespace fs = std::filesystem;

inline const fs::path kScreenshots = fs::path(QV_SCREENSHOT_DIR);
inline const Driver::Version v21_57{"2.1", "57"};
inline const Driver::Version v21_58{"2.1", "58"};

// One application for the whole run, on the offscreen platform whatever the
// environment says, so the pictures do not depend on a display.
class OffscreenApplication : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says on every resize that it keeps no size
        // hints; nothing here needs them.
        previousHandler_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (message.contains("propagateSizeHints")) return;
                previousHandler_(type, context, message);
            });
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "window_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    static inline QtMessageHandler previousHandler_ = nullptr;
};


// A fixture installer carrying 2.1 (58), a window over it whose work only
// counts, and executors the test runs by hand.
struct WindowFixture {
    qvtest::InstallerFixture installer;
    ManualQueue background, main;
    int installs = 0, removals = 0;
    std::unique_ptr<InstallerWindow> window;

    explicit WindowFixture(const std::string& microphoneName = "Virtual Microphone") {
        qvtest::writeFile(installer.app() / "Contents/Info.plist",
                          qvtest::infoPlistXml({{"QVMicrophoneName", "<string>" + microphoneName + "</string>"},
                                                {"QVAppName", "<string>Quorvia</string>"}}));
        installer.carry("QuorviaMicrophone.driver", qvtest::versionPlistXml("2.1", "58"));
        window = std::make_unique<InstallerWindow>(
            installer.context(),
            WindowActions{[this] { ++installs; }, [this] { ++removals; }, {background.executor(), main.executor()}},
            QPixmap::fromImage(Artwork::appIcon(128)));
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename Widget>
    Widget* child(const char* name) const {
        auto* found = window->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void show(const State& state) {
        window->setState(state);
        QApplication::processEvents();
    }
    void save(const std::string& name) const {
        fs::create_directories(kScreenshots);
        const auto file = kScreenshots / ("installer-" + name + ".png");
        EXPECT_TRUE(window->grab().save(QString::fromStdString(file.string()), "PNG")) << file;
    }
};

struct StateRow {
    std::string name;
    State state;
    std::string installTitle;
    bool installEnabled;
    bool uninstallShown;
    int versionRows;
    std::string resultText;  // empty: no result line
};

// A failed shell command's message, shown verbatim: long, with a path that
// has no place to break.
inline const std::string kLongMessage =
    "cp: cannot create regular file "
    "'/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver/Contents/MacOS/QuorviaMicrophone': "
    "No space left on device";

inline const std::vector<StateRow> kStates = {
    {"nothing-carried", {std::nullopt, false, std::nullopt, std::nullopt}, "Install", false, false, 1, ""},
    {"not-installed", {std::nullopt, false, std::nullopt, v21_58}, "Install", true, false, 1, ""},
    {"same-version", {v21_58, false, std::nullopt, v21_58}, "Install Again", true, true, 1, ""},
    {"update", {v21_57, false, std::nullopt, v21_58}, "Update", true, true, 2, ""},
    {"installed-not-carried", {v21_57, false, std::nullopt, std::nullopt}, "Update", false, true, 1, ""},
    {"working", {v21_57, true, std::nullopt, v21_58, InstallerView::Action::install}, "Update", false, true, 2, ""},
    {"after-install", {v21_58, false, Outcome::installed(), v21_58}, "Install Again", true, true, 1,
     "Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app."},
    {"after-removal", {std::nullopt, false, Outcome::removed(), v21_58}, "Install", true, false, 1,
     "The microphone was removed."},
    {"after-failure", {v21_57, false, Outcome::failed("/bin/cp: No space left on device"), v21_58}, "Update", true,
     true, 2, "/bin/cp: No space left on device"},
    {"after-long-failure", {v21_57, false, Outcome::failed(kLongMessage), v21_58}, "Update", true, true, 2,
     kLongMessage},
};

}  // namespace qvtest
