// The installer window as a screen reader and a keyboard user meet it: the
// accessibility tree Qt hands to VoiceOver and AT-SPI in every state, the
// keys, and the contrast of what is drawn.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "Accessibility.h"
#include "AccessibilityTree.h"
#include "WindowFixture.h"

namespace {

using InstallerView::Outcome;
using InstallerView::State;
using namespace qvtest;

// ---- The tree as a screen reader walks it --------------------------------

const std::string kDescription =
    "Adds a microphone to this Mac that carries the sound of Quorvia's virtual camera. "
    "Choose it as microphone in your meeting app.";
const std::string kNote =
    "Sound stops for a moment in all apps while the microphone is installed or removed "
    "\u2013 not during a call or a recording.";
const std::string kInstalled = "Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app.";
const std::string kFailure = "/bin/cp: No space left on device";

using Versions = std::vector<std::pair<std::string, std::string>>;

// The result line: a box named by what is announced, the symbol named by
// what it means, then the text as drawn.
std::vector<std::string> resultLine(const std::string& announced, const std::string& symbol, const std::string& text) {
    return {roleName(Accessibility::kResultLineRole) + " \"" + announced + "\"", "Graphic \"" + symbol + "\"",
            "StaticText \"" + text + "\""};
}

std::vector<std::string> expectedTree(const Versions& versions, const std::vector<std::string>& result,
                                      const std::vector<std::string>& buttonRow) {
    std::vector<std::string> lines = {
        "Window \"Virtual Microphone\"",
        "  Graphic \"Virtual Microphone\"",
        "  StaticText \"Virtual Microphone\"",
        "  StaticText \"" + kDescription + "\"",
        "  Border \"\"",
        "  Client \"\"",
    };
    // Each value is heard with its label.
    for (const auto& [label, value] : versions) {
        lines.push_back("    StaticText \"" + label + "\"");
        lines.push_back("    StaticText \"" + label + ": " + value + "\"");
    }
    for (std::size_t index = 0; index < result.size(); ++index) lines.push_back((index ? "    " : "  ") + result[index]);
    lines.push_back("  StaticText \"" + kNote + "\"");
    for (std::size_t index = 0; index < buttonRow.size(); ++index) {
        lines.push_back((index ? "    " : "  ") + buttonRow[index]);
    }
    return lines;
}

const Versions kNotInstalled = {{"On this Mac", "Not installed"}};
const Versions kUpdate = {{"On this Mac", "2.1 (57)"}, {"In this installer", "2.1 (58)"}};
const std::string kRow = "Client \"\"";
const std::string kUninstall = "Button \"Uninstall\" [focusable]";

// One row for each state the window tests draw.
const std::map<std::string, std::vector<std::string>> kTrees = {
    {"nothing-carried",
     expectedTree(kNotInstalled, {}, {kRow, "Button \"Install\" [disabled focusable default]"})},
    {"not-installed", expectedTree(kNotInstalled, {}, {kRow, "Button \"Install\" [focusable default]"})},
    {"same-version", expectedTree({{"On this Mac", "2.1 (58)"}}, {},
                                  {kRow, kUninstall, "Button \"Install Again\" [focusable default]"})},
    {"update", expectedTree(kUpdate, {}, {kRow, kUninstall, "Button \"Update\" [focusable default]"})},
    {"installed-not-carried", expectedTree({{"On this Mac", "2.1 (57)"}}, {},
                                           {kRow, kUninstall, "Button \"Update\" [disabled focusable default]"})},
    {"working", expectedTree(kUpdate, {},
                             {"Client \"\" [disabled]", "Button \"Uninstall\" [disabled focusable]",
                              "ProgressBar \"Installing\u2026\" [busy]",
                              "Button \"Update\" [disabled focusable default]"})},
    {"after-install", expectedTree({{"On this Mac", "2.1 (58)"}}, resultLine(kInstalled, "Success", kInstalled),
                                   {kRow, kUninstall, "Button \"Install Again\" [focusable default]"})},
    {"after-removal", expectedTree(kNotInstalled,
                                   resultLine("The microphone was removed.", "Success", "The microphone was removed."),
                                   {kRow, "Button \"Install\" [focusable default]"})},
    {"after-failure", expectedTree(kUpdate, resultLine("Error: " + kFailure, "Error", kFailure),
                                   {kRow, kUninstall, "Button \"Update\" [focusable default]"})},
    {"after-long-failure", expectedTree(kUpdate, resultLine("Error: " + kLongMessage, "Error", kLongMessage),
                                        {kRow, kUninstall, "Button \"Update\" [focusable default]"})},
};

bool relates(QAccessibleInterface* from, QAccessible::Relation relation, QAccessibleInterface* to) {
    const auto related = from->relations(relation);
    return std::any_of(related.begin(), related.end(), [to](const auto& pair) { return pair.first == to; });
}

TEST(InstallerWindowAccessibility, EveryStateReadsAsDrawn) {
    WindowFixture f;
    for (const auto& row : kStates) {
        SCOPED_TRACE(row.name);
        f.show(row.state);
        const auto expected = kTrees.find(row.name);
        ASSERT_NE(expected, kTrees.end()) << "every drawn state has its tree here";
        EXPECT_EQ(joined(treeOf(f.window.get())), joined(expected->second));

        // The version labels and values point at each other, so that a
        // reader can name a value by its label.
        for (int index = 0; index < row.versionRows; ++index) {
            auto* label = QAccessible::queryAccessibleInterface(
                f.child<QLabel>(("versionLabel" + std::to_string(index)).c_str()));
            auto* value = QAccessible::queryAccessibleInterface(
                f.child<QLabel>(("versionValue" + std::to_string(index)).c_str()));
            EXPECT_TRUE(relates(value, QAccessible::Label, label)) << index;
            EXPECT_TRUE(relates(label, QAccessible::Labelled, value)) << index;
        }
    }
}

// ---- The keyboard ----------------------------------------------------------

TEST(InstallerWindowKeyboard, TabReachesBothButtonsSpacePressesAndCloseCloses) {
    QApplication::setQuitOnLastWindowClosed(false);
    WindowFixture f;
    f.show({v21_57, false, std::nullopt, v21_58});
    auto* uninstall = f.child<QPushButton>("uninstallButton");
    auto* install = f.child<QPushButton>("installButton");

    std::set<QWidget*> reached;
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, (std::set<QWidget*>{uninstall, install}));

    // Space presses the focused button, here "Uninstall", not the default one.
    while (QApplication::focusWidget() != uninstall) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(uninstall, Qt::Key_Space);
    ASSERT_EQ(f.background.tasks.size(), 1u);
    EXPECT_EQ(f.window->state().runningAction, InstallerView::Action::remove);
    // Escape cancels nothing while an action runs, and must not end it.
    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    EXPECT_TRUE(f.window->isVisible());
    f.background.runNext();
    f.main.runNext();
    EXPECT_EQ(f.removals, 1);
    // "Uninstall" went with the removal; the focus is on a button that is shown.
    EXPECT_FALSE(uninstall->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), install);

    // The platform's Close keys, its Quit key or else Ctrl+Q, and Escape when
    // idle, close it.
    QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Close);
    ASSERT_FALSE(closing.isEmpty());
    const auto quit = QKeySequence::keyBindings(QKeySequence::Quit);
    closing += quit.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quit;
    closing += QKeySequence(Qt::Key_Escape);
    for (const QKeySequence& keys : closing) {
        SCOPED_TRACE(keys.toString().toStdString());
        f.window->show();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        QTest::keySequence(f.window.get(), keys);
        EXPECT_FALSE(f.window->isVisible());
    }
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
