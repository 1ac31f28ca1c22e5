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

#include "OutcomePrinting.h"
#include "WindowFixture.h"
#include "app/WrappedText.h"

namespace {

using InstallerView::Outcome;
using InstallerView::State;
using namespace qvtest;
namespace fs = std::filesystem;

// Registering through an initializer gets the environment in before main runs the tests, since a
// bare call cannot stand at namespace scope. GoogleTest takes ownership of the pointer and calls
// SetUp before the first test, so the QApplication exists before a fixture creates its first
// widget.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

// One window goes through all the rows in turn, so a row also shows that nothing is left over from
// the state before it: "installed-not-carried" must lose the second version row that "update"
// showed.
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
        // Equal limits fix the height for the state on show; they have to be set anew whenever the
        // content changes.
        EXPECT_EQ(f.window->minimumHeight(), f.window->maximumHeight()) << "the height is the content's";

        auto* install = f.child<QPushButton>("installButton");
        EXPECT_EQ(install->text().toStdString(), row.installTitle);
        // isEnabled() also answers false when a parent widget is disabled, so the row's own flag
        // counts only while no action runs.
        EXPECT_EQ(install->isEnabled(), row.installEnabled && !row.state.isWorking);
        EXPECT_EQ(f.child<QPushButton>("uninstallButton")->isVisible(), row.uninstallShown);
        EXPECT_EQ(f.child<QWidget>("progress")->isVisible(), row.state.isWorking);
        EXPECT_EQ(f.child<QWidget>("buttonRow")->isEnabled(), !row.state.isWorking);
        // Labels count from 0, so this is the second version row. It shows only when both versions
        // are known and differ, as 2.1 (57) against 2.1 (58); two equal ones share a row.
        EXPECT_EQ(f.child<QLabel>("versionLabel1")->isVisible(), row.versionRows == 2);
        auto* resultLine = f.child<QWidget>("resultLine");
        EXPECT_EQ(resultLine->isVisible(), !row.resultText.empty());
        if (!row.resultText.empty()) {
            EXPECT_EQ(f.child<WrappedText>("resultText")->text().toStdString(), row.resultText);
        }
        // Every text lies inside the 420-point column at its full wrapped
        // height: nothing is cut off at the right or the bottom.
        for (const char* name : {"heading", "description", "resultText", "note"}) {
            // A hidden text is not laid out, so its geometry would say nothing; resultText is
            // hidden in the rows without an outcome.
            auto* text = f.child<WrappedText>(name);
            if (!text->isVisible()) continue;
            // mapTo gives the position in the window however deeply the text is nested.
            // QRect::right() and bottom() name the last pixel inside: a left edge of 20 and a
            // width of 420 give 439.
            const QRect area(text->mapTo(f.window.get(), QPoint(0, 0)), text->size());
            EXPECT_LE(area.right(), InstallerWindow::kWidth - 20) << name;
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name;
            EXPECT_LE(area.bottom(), f.window->height() - 20) << name;
        }
        // The row's name becomes part of the file name, so two rows of one name would overwrite
        // each other's picture. The expectations above do not stop the test, so a state drawn
        // wrongly is saved too.
        f.save(row.name);
    }
}

// Heights are compared only with each other, never with a number of pixels, because the font
// decides how tall a line is.
TEST(InstallerWindow, HeightFollowsTheSecondRowAndTheResultLine) {
    WindowFixture f;
    // show() processes the pending events before the height is read, so the layout has settled on
    // the new state.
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
    // A program's message of two short lines is drawn on two lines, whatever
    // ends them, not run together at the line break.
    for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
        // The same message without its second line is the measure. The two calls may be evaluated
        // in either order, which does no harm because each sets the whole state.
        EXPECT_GT(heightOf({v21_57, false,
                            Outcome::failed("/bin/cp: invalid option -- 'X'" + lineEnd +
                                            "Try '/bin/cp --help' for more information."),
                            v21_58}),
                  heightOf({v21_57, false, Outcome::failed("/bin/cp: invalid option -- 'X'"), v21_58}))
            << "line end " << (lineEnd == "\r" ? "CR" : lineEnd == "\n" ? "LF" : "CRLF");
    }
    // And it shrinks back when they go.
    EXPECT_EQ(heightOf({v21_58, false, std::nullopt, v21_58}), oneRow);
}

TEST(InstallerWindow, ReturnAndClicksStartOneActionAtATime) {
    WindowFixture f;
    // This state is read from the disk: the fixture carries 2.1 (58) and its HAL directory holds
    // no driver.
    ASSERT_EQ(f.window->state(), (State{std::nullopt, false, std::nullopt, v21_58}));
    // An old failure is put on show so that its disappearance can be seen when the action starts.
    f.show({std::nullopt, false, Outcome::failed("earlier"), v21_58});

    QTest::keyClick(f.window.get(), Qt::Key_Return);
    // The task is only queued here, so the window stays in its working state until the test runs
    // it. The assertion stops the test because runNext() below needs a task.
    ASSERT_EQ(f.background.tasks.size(), 1u) << "Return presses the install button";
    EXPECT_TRUE(f.window->state().isWorking);
    EXPECT_FALSE(f.child<QWidget>("resultLine")->isVisible()) << "the earlier result line is gone";
    EXPECT_TRUE(f.child<QWidget>("progress")->isVisible());

    // While it runs, neither key nor clicks start anything.
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    // Key_Enter is the key on the number pad, a different code from Key_Return. The click()
    // further down calls the button directly, without a mouse event, and does nothing on a
    // disabled button.
    QTest::keyClick(f.window.get(), Qt::Key_Enter);
    QTest::mouseClick(f.child<QPushButton>("installButton"), Qt::LeftButton);
    f.child<QPushButton>("installButton")->click();
    EXPECT_EQ(f.background.tasks.size(), 1u);

    // The install lands on the disk, then the result comes back.
    f.background.runNext();
    EXPECT_EQ(f.installs, 1);
    // The window's install action only counts, so the test puts the bundle in place itself. It
    // does so after the background task and before the main one, so the version expected below can
    // only be found once the result comes back.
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
    // One task again, not two: the install task left the queue when it ran.
    ASSERT_EQ(f.background.tasks.size(), 1u);
    QTest::mouseClick(uninstall, Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("installButton"), Qt::LeftButton);
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    EXPECT_EQ(f.background.tasks.size(), 1u);
    // The whole directory goes, so a missing HAL directory must also read as nothing installed.
    fs::remove_all(f.installer.hal());
    f.background.runNext();
    f.main.runNext();
    EXPECT_EQ(f.removals, 1);
    // Still 1: the clicks and keys during both actions were dropped, not kept for later.
    EXPECT_EQ(f.installs, 1);
    EXPECT_EQ(f.window->state(), (State{std::nullopt, false, Outcome::removed(), v21_58}));
    EXPECT_FALSE(f.child<QPushButton>("uninstallButton")->isVisible());
}

// The fixture does carry a bundle on the disk, but the state set by hand has none, and that state
// decides whether Return may start anything.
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
    // The context is ignored, so an entry applies wherever its source text is used. A null QString
    // means "no translation" to Qt, which then falls back to the source text.
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        const auto found = table.find(sourceText);
        return found == table.end() ? QString() : QString::fromStdString(found->second);
    }
    // The base class would report itself empty because no file was loaded, and Qt sends no
    // language change for an empty translator. The table therefore has to be filled before
    // installation.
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
    // Installed before the window is made, so that texts set in its constructor are looked up too.
    QApplication::installTranslator(&translator);
    {
        // The inner block destroys the window while the translator is still installed.
        WindowFixture f("Studio");
        f.show({std::nullopt, false, std::nullopt, v21_58});
        EXPECT_EQ(f.child<QPushButton>("installButton")->text(), "Installieren");
        EXPECT_EQ(f.window->windowTitle(), "Studio");
        EXPECT_EQ(f.child<WrappedText>("heading")->text(), "Studio");
        f.show({v21_58, false, Outcome::installed(), v21_58});
        // The lookup needs the text with "%1" still in it; the name goes in afterwards. Had the
        // name been looked up as well, this would read "Werkstatt ist installiert."
        EXPECT_EQ(f.child<WrappedText>("resultText")->text(), "Studio ist installiert.");
        EXPECT_EQ(f.child<QPushButton>("uninstallButton")->text(), "Uninstall") << "untranslated texts stay English";
    }
    // The application is shared and outlives this test, so the table must not stay behind for the
    // tests that follow.
    QApplication::removeTranslator(&translator);
}

}  // namespace
