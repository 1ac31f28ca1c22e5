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

#include "app/Accessibility.h"
#include "ExpectedTexts.h"
#include "AccessibilityTree.h"
#include "WindowFixture.h"

namespace {

using InstallerView::Outcome;
using InstallerView::State;
using namespace qvtest;

// ---- The tree as a screen reader walks it --------------------------------

const std::string kInstalled = "Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app.";
// This text is expected twice in a failure's tree: bare as the drawn text, and behind "Error: " as
// what the result box announces. It has to be defined above kTrees, which is built from it when
// the program starts.
const std::string kFailure = "/bin/cp: No space left on device";

using Versions = std::vector<std::pair<std::string, std::string>>;

// The result line: a box named by what is announced, the symbol named by
// what it means, then the text as drawn.
std::vector<std::string> resultLine(const std::string& announced, const std::string& symbol, const std::string& text) {
    // The order matters: expectedTree takes the first entry as the parent and indents the rest as
    // its children. The box's role goes through roleName, so the expected line follows
    // kResultLineRole when that changes.
    return {roleName(Accessibility::kResultLineRole) + " \"" + announced + "\"", "Graphic \"" + symbol + "\"",
            "StaticText \"" + text + "\""};
}

// Puts the lines in the order and indentation that walk produces, two spaces for each level, so
// that both sides can be compared as plain text. An empty result adds no line, as in states
// without an outcome.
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
        // The value's accessible name includes its label, so the row for "On this Mac" is expected
        // to read "On this Mac: Not installed", although the label is also an object of its own.
        lines.push_back("    StaticText \"" + label + ": " + value + "\"");
    }
    // Entry 0 sits directly below the window at two spaces, the others one level deeper at four.
    // The button row below follows the same rule, so each list describes one parent and its direct
    // children.
    for (std::size_t index = 0; index < result.size(); ++index) lines.push_back((index ? "    " : "  ") + result[index]);
    lines.push_back("  StaticText \"" + kNote + "\"");
    for (std::size_t index = 0; index < buttonRow.size(); ++index) {
        lines.push_back((index ? "    " : "  ") + buttonRow[index]);
    }
    return lines;
}

const Versions kNotInstalled = {{"On this Mac", "Not installed"}};
// The second row is expected only in trees where the installed and the carried version differ,
// here builds 57 and 58.
const Versions kUpdate = {{"On this Mac", "2.1 (57)"}, {"In this installer", "2.1 (58)"}};
const std::string kRow = "Client \"\"";
// The state words follow the order in statesOf: disabled, focusable, focused, default, busy. No
// tree here expects "focused", so a widget that reports focus while the tree is read makes the
// comparison fail.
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

// Compares interface pointers, which works because Qt caches one interface for each object and
// hands out the same one again. The from pointer must not be null.
bool relates(QAccessibleInterface* from, QAccessible::Relation relation, QAccessibleInterface* to) {
    const auto related = from->relations(relation);
    return std::any_of(related.begin(), related.end(), [to](const auto& pair) { return pair.first == to; });
}

// One window goes through all the states in turn, so each is also checked for leftovers of the
// state before it. States and trees are matched by name, so a new state in kStates needs an entry
// in kTrees.
TEST(InstallerWindowAccessibility, EveryStateReadsAsDrawn) {
    WindowFixture f;
    for (const auto& row : kStates) {
        SCOPED_TRACE(row.name);
        f.show(row.state);
        const auto expected = kTrees.find(row.name);
        ASSERT_NE(expected, kTrees.end()) << "every drawn state has its tree here";
        // Joined into one text, a mismatch is printed by GoogleTest as a line-by-line difference
        // instead of two long vectors.
        EXPECT_EQ(joined(treeOf(f.window.get())), joined(expected->second));

        // The version labels and values point at each other, so that a
        // reader can name a value by its label.
        for (int index = 0; index < row.versionRows; ++index) {
            auto* label = QAccessible::queryAccessibleInterface(
                f.child<QLabel>(("versionLabel" + std::to_string(index)).c_str()));
            auto* value = QAccessible::queryAccessibleInterface(
                f.child<QLabel>(("versionValue" + std::to_string(index)).c_str()));
            // The relation names what the returned object is to the one asked: the value is asked
            // for its Label, and the label for what it has Labelled. Both directions are checked
            // because each is reported separately.
            EXPECT_TRUE(relates(value, QAccessible::Label, label)) << index;
            EXPECT_TRUE(relates(label, QAccessible::Labelled, value)) << index;
        }
    }
}

// ---- The keyboard ----------------------------------------------------------

TEST(InstallerWindowKeyboard, TabReachesBothButtonsSpacePressesAndCloseCloses) {
    // The last part of this test closes the window again and again. With the default setting, the
    // first close would ask the application to quit while later rounds still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    WindowFixture f;
    // With one version installed and another carried, both buttons are shown and enabled, so both
    // can take the focus.
    f.show({v21_57, false, std::nullopt, v21_58});
    auto* uninstall = f.child<QPushButton>("uninstallButton");
    auto* install = f.child<QPushButton>("installButton");

    // A set leaves open which button comes first. Four presses go round two buttons twice, and any
    // other widget that takes the focus, or a press that leaves none focused, adds an entry and
    // fails the comparison.
    std::set<QWidget*> reached;
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(f.window.get(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, (std::set<QWidget*>{uninstall, install}));

    // Space presses the focused button, here "Uninstall", not the default one.
    for (int press = 0; press < 2 && QApplication::focusWidget() != uninstall; ++press) {
        // With two stops, two presses are enough to come back to either. The bound makes a broken
        // focus chain fail at the assertion below instead of looping forever.
        QTest::keyClick(f.window.get(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), uninstall);
    QTest::keyClick(uninstall, Qt::Key_Space);
    // The press has only queued the work: the task waits in the manual queue, so the window can be
    // examined in its working state for as long as the test needs.
    ASSERT_EQ(f.background.tasks.size(), 1u);
    EXPECT_EQ(f.window->state().runningAction, InstallerView::Action::remove);
    // Escape cancels nothing while an action runs, and must not end it.
    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    EXPECT_TRUE(f.window->isVisible());
    // The background step comes first because it queues the main-thread step that reports the
    // result. Calling runNext on an empty queue fails the test.
    f.background.runNext();
    f.main.runNext();
    EXPECT_EQ(f.removals, 1);
    // "Uninstall" went with the removal; the focus is on a button that is shown.
    EXPECT_FALSE(uninstall->isVisible());
    // No key is pressed after the removal, so the window itself has to move the focus off the
    // button it hides.
    EXPECT_EQ(QApplication::focusWidget(), install);

    // The platform's Close keys, its Quit key or else Ctrl+Q, and Escape when
    // idle, close it.
    QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Close);
    ASSERT_FALSE(closing.isEmpty());
    const auto quit = QKeySequence::keyBindings(QKeySequence::Quit);
    // Some platforms define no Quit binding and return an empty list; only then is Ctrl+Q
    // expected.
    closing += quit.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quit;
    closing += QKeySequence(Qt::Key_Escape);
    for (const QKeySequence& keys : closing) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Each round ends with a closed window, so it is shown and made active again first.
        // Shortcuts reach only the active window, hence the wait before the keys are sent.
        f.window->show();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        QTest::keySequence(f.window.get(), keys);
        EXPECT_FALSE(f.window->isVisible());
    }
    // The setting belongs to the whole application, so it is put back for the tests that run after
    // this one.
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace

namespace {

// ---- Contrast of what is drawn ---------------------------------------------

// WCAG 2's contrast ratio, kept here apart from the window's own.
double luminanceOf(const QColor& color) {
    // Undoes the sRGB encoding of a channel between 0 and 1. The weights below add up to 1, so
    // black gives 0 and white gives 1.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, and black with white gives 1.05 / 0.05 = 21, the largest possible ratio.
double contrastOf(const QColor& a, const QColor& b) {
    const double first = luminanceOf(a), second = luminanceOf(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Finds the background by counting, which holds as long as it covers more pixels than any single
// colour of the glyphs. The area must not be empty and must lie inside the image. QRect's bottom
// and right are inclusive, hence the <= in the loops.
QColor mostCommon(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    }
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

// The drawn colour farthest from the background: the text's own colour where
// a glyph covers a whole pixel.
QColor farthestFrom(const QImage& image, const QRect& area, const QColor& background) {
    // Starting from the background means that an area with nothing drawn in it returns the
    // background itself. Its ratio is then 1, which fails the callers' limits instead of passing
    // unnoticed.
    QColor farthest = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            if (contrastOf(pixel, background) > contrastOf(farthest, background)) farthest = pixel;
        }
    }
    return farthest;
}

// The palette is taken by value, so the caller's copy keeps its own accent. Colours of the
// Disabled group stay as they were.
QPalette withAccent(QPalette palette, const QColor& accent) {
    for (const auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::Highlight, accent);
    return palette;
}

QPalette darkPalette(const QColor& accent) {
    // The constructor takes the button colour first, then the window colour, and derives the rest.
    // The text and accent colours are set afterwards so that they don't depend on that derivation.
    QPalette palette(QColor(0x3A, 0x3A, 0x3A), QColor(0x1E, 0x1E, 0x1E));
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, Qt::white);
        palette.setColor(group, QPalette::ButtonText, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::white);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

// Measures the pixels the window really draws, not the colours it asks for, so the effect of the
// style and the palette is included.
TEST(InstallerWindowContrast, TextReadsOnThePaletteWhateverItsAccent) {
    const QPalette standard = QApplication::palette();
    const std::vector<std::pair<std::string, QPalette>> palettes = {
        {"standard", standard},
        {"yellow-accent", withAccent(standard, QColor(0xFF, 0xCC, 0x00))},
        {"pink-accent", withAccent(standard, QColor(0xFF, 0x7E, 0xB6))},
        {"dark-purple-accent", darkPalette(QColor(0xBF, 0x5A, 0xF2))},
    };
    struct Shown {
        std::string name;
        State state;
        // These are object names, looked up with f.child. A widget listed here must be visible in
        // its state and lie directly on the window's background, which is checked before its
        // contrast.
        std::vector<const char*> texts;  // on the window's background
        std::vector<const char*> buttons;
    };
    const std::vector<Shown> states = {
        {"not-installed", {std::nullopt, false, std::nullopt, v21_58},
         {"heading", "description", "versionLabel0", "versionValue0", "note"}, {"installButton"}},
        {"after-install", {v21_58, false, Outcome::installed(), v21_58},
         {"versionValue0", "resultText"}, {"uninstallButton", "installButton"}},
        {"after-failure", {v21_57, false, Outcome::failed("/bin/cp: No space left on device"), v21_58},
         {"versionValue1", "resultText"}, {"installButton"}},
        {"working", {v21_57, true, std::nullopt, v21_58, InstallerView::Action::install}, {}, {}},
    };
    std::ostringstream measured;
    for (const auto& [paletteName, palette] : palettes) {
        // The palette is set before the fixture creates its window, so the window is built with
        // these colours from the start.
        QApplication::setPalette(palette);
        WindowFixture f;
        const QColor background = palette.color(QPalette::Active, QPalette::Window);
        for (const auto& shown : states) {
            SCOPED_TRACE(paletteName + " " + shown.name);
            f.show(shown.state);
            f.save("contrast-" + paletteName + "-" + shown.name);
            // RGB32 has no transparency, so equal colours compare equal as pixel values. The areas
            // below are in widget coordinates and used directly as pixel positions, which requires
            // a device pixel ratio of 1.
            const QImage image = f.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const auto areaOf = [&f](QWidget* widget) {
                return QRect(widget->mapTo(f.window.get(), QPoint(0, 0)), widget->size());
            };
            const auto note = [&](const std::string& what, double ratio) {
                measured << std::left << std::setw(20) << paletteName << std::setw(15) << shown.name
                         << std::setw(16) << what << std::fixed << std::setprecision(2) << ratio << "\n";
            };
            for (const char* name : shown.texts) {
                const QRect area = areaOf(f.child<QWidget>(name));
                // The ratio below is taken against the palette's window colour, so it means
                // something only if that colour is really what lies behind the text.
                EXPECT_EQ(mostCommon(image, area), background) << name << ": drawn on the window's background";
                const double ratio = contrastOf(farthestFrom(image, area, background), background);
                note(name, ratio);
                // 4.5:1 is WCAG's AA minimum for text of normal size.
                EXPECT_GE(ratio, 4.5) << name;
            }
            // A button's title against its fill, row by row: a style may
            // shade the fill from top to bottom.
            for (const char* name : shown.buttons) {
                // Leaves out four pixels on each side, so that the button's edge is not taken for
                // its title or its fill.
                const QRect area = areaOf(f.child<QWidget>(name)).adjusted(4, 4, -4, -4);
                const QColor title = farthestFrom(image, area, mostCommon(image, area));
                // Starts at the largest possible ratio, so the first row measured replaces it
                // unless it is black on white.
                double least = 21;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    // A strip one pixel high gives the fill of just that row. The title colour
                    // stays the same for all rows, so the result is the worst place in a shaded
                    // fill.
                    least = std::min(least, contrastOf(title, mostCommon(image, QRect(area.left(), y, area.width(), 1))));
                }
                note(name, least);
                EXPECT_GE(least, 4.5) << name;
            }
            // Every spoke of the busy indicator, the faintest included, can be
            // seen: 3:1, what a graphic needs.
            if (shown.state.isWorking) {
                const QRect area = areaOf(f.child<QWidget>("progress"));
                double faintest = 21;
                for (int spoke = 0; spoke < 8; ++spoke) {
                    // Eight spokes stand 45 degrees apart, starting at the top and going
                    // clockwise. The cosine is negated because y grows downwards: spoke 0 is
                    // sampled at (0, -5) from the centre, spoke 1 at (4, -4) and spoke 2 at (5,
                    // 0).
                    const double angle = spoke * M_PI / 4;
                    const QPoint middle = area.center() + QPoint(static_cast<int>(std::lround(5.4 * std::sin(angle))),
                                                                 static_cast<int>(std::lround(-5.4 * std::cos(angle))));
                    // Three by three pixels allow for the rounding of the position. A spoke that
                    // is not drawn leaves only background here and gives 1, below the limit of 3.
                    const QRect around(middle - QPoint(1, 1), QSize(3, 3));
                    faintest = std::min(faintest, contrastOf(farthestFrom(image, around, background), background));
                }
                note("busy spokes", faintest);
                EXPECT_GE(faintest, 3.0);
            }
        }
    }
    // The palette is shared by the whole application, so later tests would otherwise draw with the
    // last one set here.
    QApplication::setPalette(standard);
    // The header's columns are 20, 15 and 16 characters wide, the same as the setw values in note;
    // change them together.
    std::cout << "palette             state          element         contrast\n" << measured.str();
}

}  // namespace
