// The installer window under Qt's offscreen platform: every state of the
// window drawn and saved as a PNG in the build tree (screenshots/installer/),
// its fixed width and following height, and that nothing starts while an
// action runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "app/Artwork.h"
#include "InstallerFixture.h"
#include "ManualQueue.h"
#include "app/InstallerWindow.h"
#include "OutcomePrinting.h"
#include "app/WrappedText.h"

namespace {

using InstallerView::Outcome;
using InstallerView::State;
namespace fs = std::filesystem;

const fs::path kScreenshots = fs::path(QV_SCREENSHOT_DIR);
const Driver::Version v21_57{"2.1", "57"};
const Driver::Version v21_58{"2.1", "58"};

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
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

using qvtest::ManualQueue;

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
const std::string kLongMessage =
    "cp: cannot create regular file "
    "'/Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver/Contents/MacOS/QuorviaMicrophone': "
    "No space left on device";

const std::vector<StateRow> kStates = {
    {"nothing-carried", {std::nullopt, false, std::nullopt, std::nullopt}, "Install", false, false, 1, ""},
    {"not-installed", {std::nullopt, false, std::nullopt, v21_58}, "Install", true, false, 1, ""},
    {"same-version", {v21_58, false, std::nullopt, v21_58}, "Install Again", true, true, 1, ""},
    {"update", {v21_57, false, std::nullopt, v21_58}, "Update", true, true, 2, ""},
    {"installed-not-carried", {v21_57, false, std::nullopt, std::nullopt}, "Update", false, true, 1, ""},
    {"working", {v21_57, true, std::nullopt, v21_58}, "Update", false, true, 2, ""},
    {"after-install", {v21_58, false, Outcome::installed(), v21_58}, "Install Again", true, true, 1,
     "Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app."},
    {"after-removal", {std::nullopt, false, Outcome::removed(), v21_58}, "Install", true, false, 1,
     "The microphone was removed."},
    {"after-failure", {v21_57, false, Outcome::failed("/bin/cp: No space left on device"), v21_58}, "Update", true,
     true, 2, "/bin/cp: No space left on device"},
    {"after-long-failure", {v21_57, false, Outcome::failed(kLongMessage), v21_58}, "Update", true, true, 2,
     kLongMessage},
};

TEST(InstallerWindow, DrawsEveryStateAtTheFixedWidth) {
    WindowFixture f;
    EXPECT_EQ(f.window->objectName(), "installer");
    EXPECT_EQ(f.window->windowTitle(), "Virtual Microphone");
    for (const auto& row : kStates) {
        SCOPED_TRACE(row.name);
        f.show(row.state);
        EXPECT_EQ(f.window->width(), InstallerWindow::kWidth);
        EXPECT_EQ(f.window->minimumWidth(), InstallerWindow::kWidth) << "the width cannot be dragged";
        EXPECT_EQ(f.window->maximumWidth(), InstallerWindow::kWidth);
        EXPECT_EQ(f.window->minimumHeight(), f.window->maximumHeight()) << "the height is the content's";

        auto* install = f.child<QPushButton>("installButton");
        EXPECT_EQ(install->text().toStdString(), row.installTitle);
        EXPECT_EQ(install->isEnabled(), row.installEnabled && !row.state.isWorking);
        EXPECT_EQ(f.child<QPushButton>("uninstallButton")->isVisible(), row.uninstallShown);
        EXPECT_EQ(f.child<QWidget>("progress")->isVisible(), row.state.isWorking);
        EXPECT_EQ(f.child<QWidget>("buttonRow")->isEnabled(), !row.state.isWorking);
        EXPECT_EQ(f.child<QLabel>("versionLabel1")->isVisible(), row.versionRows == 2);
        auto* resultLine = f.child<QWidget>("resultLine");
        EXPECT_EQ(resultLine->isVisible(), !row.resultText.empty());
        if (!row.resultText.empty()) {
            EXPECT_EQ(f.child<WrappedText>("resultText")->text().toStdString(), row.resultText);
        }
        // Every text lies inside the 420-point column at its full wrapped
        // height: nothing is cut off at the right or the bottom.
        for (const char* name : {"heading", "description", "resultText", "note"}) {
            auto* text = f.child<WrappedText>(name);
            if (!text->isVisible()) continue;
            const QRect area(text->mapTo(f.window.get(), QPoint(0, 0)), text->size());
            EXPECT_LE(area.right(), InstallerWindow::kWidth - 20) << name;
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name;
            EXPECT_LE(area.bottom(), f.window->height() - 20) << name;
        }
        f.save(row.name);
    }
}

TEST(InstallerWindow, HeightFollowsTheSecondRowAndTheResultLine) {
    WindowFixture f;
    const auto heightOf = [&f](const State& state) {
        f.show(state);
        EXPECT_EQ(f.window->width(), InstallerWindow::kWidth);
        return f.window->height();
    };
    const int oneRow = heightOf({v21_58, false, std::nullopt, v21_58});
    const int twoRows = heightOf({v21_57, false, std::nullopt, v21_58});
    const int twoRowsAndResult = heightOf({v21_57, false, Outcome::failed("short"), v21_58});
    const int twoRowsAndLongResult = heightOf({v21_57, false, Outcome::failed(kLongMessage), v21_58});
    EXPECT_GT(twoRows, oneRow);
    EXPECT_GT(twoRowsAndResult, twoRows);
    EXPECT_GT(twoRowsAndLongResult, twoRowsAndResult) << "a long message wraps rather than widens";
    // And it shrinks back when they go.
    EXPECT_EQ(heightOf({v21_58, false, std::nullopt, v21_58}), oneRow);
}

TEST(InstallerWindow, ReturnAndClicksStartOneActionAtATime) {
    WindowFixture f;
    ASSERT_EQ(f.window->state(), (State{std::nullopt, false, std::nullopt, v21_58}));
    f.show({std::nullopt, false, Outcome::failed("earlier"), v21_58});

    QTest::keyClick(f.window.get(), Qt::Key_Return);
    ASSERT_EQ(f.background.tasks.size(), 1u) << "Return presses the install button";
    EXPECT_TRUE(f.window->state().isWorking);
    EXPECT_FALSE(f.child<QWidget>("resultLine")->isVisible()) << "the earlier result line is gone";
    EXPECT_TRUE(f.child<QWidget>("progress")->isVisible());

    // While it runs, neither key nor clicks start anything.
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    QTest::keyClick(f.window.get(), Qt::Key_Enter);
    QTest::mouseClick(f.child<QPushButton>("installButton"), Qt::LeftButton);
    f.child<QPushButton>("installButton")->click();
    EXPECT_EQ(f.background.tasks.size(), 1u);

    // The install lands on the disk, then the result comes back.
    f.background.runNext();
    EXPECT_EQ(f.installs, 1);
    qvtest::InstallerFixture::makeBundle(f.installer.hal() / "QuorviaMicrophone.driver",
                                         qvtest::versionPlistXml("2.1", "58"));
    f.main.runNext();
    QApplication::processEvents();
    EXPECT_EQ(f.window->state(), (State{v21_58, false, Outcome::installed(), v21_58}));
    EXPECT_EQ(f.child<QPushButton>("installButton")->text(), "Install Again");
    auto* uninstall = f.child<QPushButton>("uninstallButton");
    ASSERT_TRUE(uninstall->isVisible());

    // Now a click on "Uninstall" starts the removal, and clicks on either
    // button while it runs start nothing.
    QTest::mouseClick(uninstall, Qt::LeftButton);
    ASSERT_EQ(f.background.tasks.size(), 1u);
    QTest::mouseClick(uninstall, Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("installButton"), Qt::LeftButton);
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    EXPECT_EQ(f.background.tasks.size(), 1u);
    fs::remove_all(f.installer.hal());
    f.background.runNext();
    f.main.runNext();
    EXPECT_EQ(f.removals, 1);
    EXPECT_EQ(f.installs, 1);
    EXPECT_EQ(f.window->state(), (State{std::nullopt, false, Outcome::removed(), v21_58}));
    EXPECT_FALSE(f.child<QPushButton>("uninstallButton")->isVisible());
}

TEST(InstallerWindow, ReturnDoesNothingWithoutACarriedDriver) {
    WindowFixture f;
    f.show({std::nullopt, false, std::nullopt, std::nullopt});
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    EXPECT_TRUE(f.background.tasks.empty());
    EXPECT_FALSE(f.window->state().isWorking);
}

// Translates by a table, as a loaded string table would.
class TableTranslator : public QTranslator {
public:
    std::map<std::string, std::string> table;
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        const auto found = table.find(sourceText);
        return found == table.end() ? QString() : QString::fromStdString(found->second);
    }
    bool isEmpty() const override { return table.empty(); }
};

TEST(InstallerWindow, FixedTextsGoThroughTheStringTablesButTheNameDoesNot) {
    TableTranslator translator;
    translator.table = {
        {"Install", "Installieren"},
        {"Installed. Choose \u201E%1\u201C as microphone in your meeting app.", "%1 ist installiert."},
        // A table entry that happens to equal the name must not rename it.
        {"Studio", "Werkstatt"},
    };
    QApplication::installTranslator(&translator);
    {
        WindowFixture f("Studio");
        f.show({std::nullopt, false, std::nullopt, v21_58});
        EXPECT_EQ(f.child<QPushButton>("installButton")->text(), "Installieren");
        EXPECT_EQ(f.window->windowTitle(), "Studio");
        EXPECT_EQ(f.child<WrappedText>("heading")->text(), "Studio");
        f.show({v21_58, false, Outcome::installed(), v21_58});
        EXPECT_EQ(f.child<WrappedText>("resultText")->text(), "Studio ist installiert.");
        EXPECT_EQ(f.child<QPushButton>("uninstallButton")->text(), "Uninstall") << "untranslated texts stay English";
    }
    QApplication::removeTranslator(&translator);
}

}  // namespace
