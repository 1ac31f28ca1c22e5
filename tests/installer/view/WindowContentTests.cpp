// What the installer window shows for each combination of its state, and the
// two names it reads from the installer's Info.plist.
#include <gtest/gtest.h>

#include "ExpectedTexts.h"
#include "view/InfoNames.h"
#include "InstallerFixture.h"
#include "OutcomePrinting.h"
#include "view/WindowContent.h"

namespace {

using InstallerView::Outcome;
using InstallerView::ResultLine;
using InstallerView::State;
using InstallerView::VersionRow;
using InstallerView::WindowContent;
using qvtest::kDescription;
using qvtest::kNote;

// The two versions share the name 2.1 and differ only in the build, so a row that pairs them shows
// that the build alone is enough to make an update.
const Driver::Version v21_57{"2.1", "57"};
const Driver::Version v21_58{"2.1", "58"};


// The content every state shares, with the given install button and rows.
WindowContent content(std::vector<VersionRow> rows, bool showsUninstall, std::string installTitle,
                      bool installEnabled) {
    // This describes an idle window. The result line and the progress name keep their default
    // values here; withResult and working fill them in on top, so a row of the table states only
    // what differs from the idle window.
    WindowContent expected;
    expected.title = "Virtual Microphone";
    expected.heading = "Virtual Microphone";
    expected.description = kDescription;
    expected.versionRows = std::move(rows);
    expected.note = kNote;
    expected.showsUninstall = showsUninstall;
    expected.uninstallTitle = "Uninstall";
    expected.installTitle = std::move(installTitle);
    expected.installEnabled = installEnabled;
    expected.showsProgress = false;
    expected.rowEnabled = true;
    return expected;
}

// A row as drawn, and as a screen reader says its value: with its label.
VersionRow row(const std::string& label, const std::string& value, bool secondary = false) {
    // The last field is the spoken form: the label "On this Mac" with the value "2.1 (57)" gives
    // "On this Mac: 2.1 (57)". The optional argument marks a value as secondary, which among these
    // rows applies only to the "Not installed" text.
    return {label, value, secondary, label + ": " + value};
}
const VersionRow notInstalledRow = row("On this Mac", "Not installed", true);
const VersionRow onThisMac57 = row("On this Mac", "2.1 (57)");

// The content arrives by value, so changing it leaves the caller's copy alone. installEnabled is
// deliberately not touched: the working rows still expect whatever content() was given, for
// example "Update" with true, and the whole button row is switched off through rowEnabled instead.
WindowContent working(WindowContent content, std::string progressName = "Installing\u2026") {
    content.showsProgress = true;
    content.progressName = std::move(progressName);
    content.rowEnabled = false;
    return content;
}

// Only the result line changes, so the calls nest: the versions, titles and buttons expected
// beside a result are exactly those of the same state without one.
WindowContent withResult(WindowContent content, ResultLine line) {
    content.resultLine = std::move(line);
    return content;
}

// A success is announced as it reads; a failure's message, which may be a
// system's own words, is announced as an error.
ResultLine successLine(const std::string& text) {
    // The fields are, in order, the kind, the icon, the visible text, the icon's spoken name and
    // the announcement. For a success the last equals the visible text, with no prefix.
    return {ResultLine::Kind::success, ResultLine::Icon::checkmarkCircleFill, text, "Success", text};
}
ResultLine failureLine(const std::string& message) {
    // The visible text stays the bare message, and only the announcement gets the prefix: "Disk
    // full" is drawn as it is but spoken as "Error: Disk full".
    return {ResultLine::Kind::failure, ResultLine::Icon::exclamationmarkTriangleFill, message, "Error",
            "Error: " + message};
}
// The quotation marks around the name are the characters U+201E and U+201C, not ASCII quotes, so a
// comparison with plain quotes would fail.
const ResultLine installedLine =
    successLine("Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app.");
const ResultLine removedLine = successLine("The microphone was removed.");

// Each row fills State by position: the installed version, whether work is running, the last
// outcome, the carried version and, where given, the running action. Reordering those fields would
// change what the rows mean, and the two versions could be swapped without a compile error.
TEST(WindowContent, FollowsTheStateInEveryCombination) {
    struct Row {
        std::string what;
        State state;
        WindowContent expected;
    };
    // Six hundred characters are far more than a line holds, so this row fails if the content
    // shortens or wraps a message instead of passing it on whole.
    const std::string longMessage(600, 'x');
    // The button's title follows the versions: "Install" when nothing is installed, "Install
    // Again" when both versions are equal, otherwise "Update", also when nothing is carried. It is
    // enabled exactly when a driver is carried. The second version row needs both versions, and
    // they must differ: 2.1 (57) against 2.1 (58) shows it, 2.1 (57) against itself does not.
    // Equality is canonical, so U+00E9 matches e followed by U+0301, and the row keeps the
    // installed spelling.
    const std::vector<Row> rows = {
        {"nothing installed or carried", {std::nullopt, false, std::nullopt, std::nullopt},
         content({notInstalledRow}, false, "Install", false)},
        {"nothing installed, driver carried: no second row", {std::nullopt, false, std::nullopt, v21_58},
         content({notInstalledRow}, false, "Install", true)},
        {"equal versions", {v21_57, false, std::nullopt, v21_57},
         content({onThisMac57}, true, "Install Again", true)},
        {"same name, different builds", {v21_57, false, std::nullopt, v21_58},
         content({onThisMac57, row("In this installer", "2.1 (58)")}, true, "Update", true)},
        {"different names, same build", {v21_57, false, std::nullopt, Driver::Version{"2.2", "57"}},
         content({onThisMac57, row("In this installer", "2.2 (57)")}, true, "Update", true)},
        {"installed but not carried", {v21_57, false, std::nullopt, std::nullopt},
         content({onThisMac57}, true, "Update", false)},
        {"canonically equal versions are equal", {Driver::Version{"2.1 \u00E9", "57"}, false, std::nullopt,
                                                  Driver::Version{"2.1 e\u0301", "57"}},
         content({row("On this Mac", "2.1 \u00E9 (57)")}, true, "Install Again", true)},
        {"working: titles and rows as before, progress, row disabled",
         {v21_57, true, std::nullopt, v21_58, InstallerView::Action::install},
         working(content({onThisMac57, row("In this installer", "2.1 (58)")}, true, "Update", true))},
        {"removing: the indicator says which action runs",
         {v21_57, true, std::nullopt, v21_58, InstallerView::Action::remove},
         working(content({onThisMac57, row("In this installer", "2.1 (58)")}, true, "Update", true),
                 "Removing\u2026")},
        {"placeholders in a version stay in what is said", {Driver::Version{"%2", "%1"}, false, std::nullopt,
                                                            std::nullopt},
         content({row("On this Mac", "%2 (%1)")}, true, "Update", false)},
        {"working with nothing carried", {std::nullopt, true, std::nullopt, std::nullopt, InstallerView::Action::install},
         working(content({notInstalledRow}, false, "Install", false))},
        {"installed", {v21_57, false, Outcome::installed(), v21_57},
         withResult(content({onThisMac57}, true, "Install Again", true), installedLine)},
        {"removed", {std::nullopt, false, Outcome::removed(), v21_57},
         withResult(content({notInstalledRow}, false, "Install", true), removedLine)},
        {"failed: the message verbatim", {v21_57, false, Outcome::failed("/bin/cp: No space left on device"), v21_58},
         withResult(content({onThisMac57, row("In this installer", "2.1 (58)")}, true, "Update", true),
                    failureLine("/bin/cp: No space left on device"))},
        {"failed: a %1 in a message stays", {std::nullopt, false, Outcome::failed("100%1 wrong"), v21_57},
         withResult(content({notInstalledRow}, false, "Install", true),
                    failureLine("100%1 wrong"))},
        {"failed: a long message", {std::nullopt, false, Outcome::failed(longMessage), v21_57},
         withResult(content({notInstalledRow}, false, "Install", true),
                    failureLine(longMessage))},
        {"installed, not published: an error with the restart advice",
         {v21_57, false, Outcome::installedNotPublished(), v21_57},
         withResult(content({onThisMac57}, true, "Install Again", true),
                    failureLine("The plug-in is in place, but the audio server has not published the microphone. "
                                "Restart the Mac to load it."))},
        {"removed, still shown: an error until the restart", {std::nullopt, false, Outcome::removedStillShown(), v21_57},
         withResult(content({notInstalledRow}, false, "Install", true),
                    failureLine("The plug-in was removed, but the audio server still shows the microphone until the "
                                "Mac restarts."))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The app name passed here has to agree with the one inside kDescription, because the
        // expected description is that constant and is not built from the argument.
        EXPECT_EQ(InstallerView::windowContent(row.state, "Virtual Microphone", "Quorvia"), row.expected);
    }
}

// A name that itself contains %1 must come out unchanged. If the inserted text were scanned again
// for placeholders, "Studio %1 Mic" would be altered by the next replacement. Markup such as <b>
// is likewise expected as plain characters, not escaped or removed.
TEST(WindowContent, InsertsTheNamesVerbatim) {
    // The installed outcome is chosen because its result text contains the microphone's name, so
    // one state exercises the title, the heading, the description and the result line.
    const State installed{v21_57, false, Outcome::installed(), v21_57};
    struct Row {
        std::string microphone, app, heading, description, resultText;
    };
    // An empty name is inserted as nothing, with no fallback at this level: an empty app name
    // gives "the sound of 's virtual camera", and an empty microphone name leaves the title empty.
    // Fallbacks belong to the functions that read the names from Info.plist.
    const std::vector<Row> rows = {
        {"Virtual Microphone", "",
         "Virtual Microphone",
         "Adds a microphone to this Mac that carries the sound of 's virtual camera. "
         "Choose it as microphone in your meeting app.",
         "Installed. Choose \u201EVirtual Microphone\u201C as microphone in your meeting app."},
        {"Studio %1 Mic", "Cam %1 & <b>Co</b>",
         "Studio %1 Mic",
         "Adds a microphone to this Mac that carries the sound of Cam %1 & <b>Co</b>'s virtual camera. "
         "Choose it as microphone in your meeting app.",
         "Installed. Choose \u201EStudio %1 Mic\u201C as microphone in your meeting app."},
        {"", "Quorvia", "", kDescription, "Installed. Choose \u201E\u201C as microphone in your meeting app."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.microphone + " / " + row.app);
        const auto shown = InstallerView::windowContent(installed, row.microphone, row.app);
        EXPECT_EQ(shown.title, row.microphone);
        EXPECT_EQ(shown.heading, row.heading);
        EXPECT_EQ(shown.description, row.description);
        // The check has to stop the test here, because reading through an empty optional on the
        // next line would be undefined behaviour.
        ASSERT_TRUE(shown.resultLine.has_value());
        EXPECT_EQ(shown.resultLine->text, row.resultText);
    }
}

TEST(WindowContent, LooksUpEveryFixedTextButNotTheNamesOrVersions) {
    // A "translation" that marks every text it was asked for; the names and
    // versions must come through unmarked, the placeholders still filled.
    std::vector<std::string> asked;
    // The brackets show where a lookup took place and in which order. Text looked up first and
    // filled in afterwards has its inserted names inside the brackets but without brackets of
    // their own.
    const auto mark = [&asked](const char* key) {
        asked.push_back(key);
        return "[" + std::string(key) + "]";
    };
    // The installed and carried versions differ so that both version rows appear, and the outcome
    // adds a result line. One call then covers nearly all the fixed texts of an idle window.
    const State state{v21_57, false, Outcome::installed(), v21_58};
    const auto shown = InstallerView::windowContent(state, "Mic", "App", mark);
    EXPECT_EQ(shown.title, "Mic");
    EXPECT_EQ(shown.heading, "Mic");
    EXPECT_EQ(shown.description,
              "[Adds a microphone to this Mac that carries the sound of App's virtual camera. "
              "Choose it as microphone in your meeting app.]");
    // The label is looked up by itself, and the spoken sentence is looked up as well with the
    // already translated label placed in it. That gives nested brackets, "[[On this Mac]: 2.1
    // (57)]", while the version stays bare in both places.
    EXPECT_EQ(shown.versionRows,
              (std::vector<VersionRow>{{"[On this Mac]", "2.1 (57)", false, "[[On this Mac]: 2.1 (57)]"},
                                       {"[In this installer]", "2.1 (58)", false, "[[In this installer]: 2.1 (58)]"}}));
    EXPECT_EQ(shown.resultLine->text, "[Installed. Choose \u201EMic\u201C as microphone in your meeting app.]");
    EXPECT_EQ(shown.resultLine->iconName, "[Success]");
    EXPECT_EQ(shown.note, "[" + kNote + "]");
    EXPECT_EQ(shown.uninstallTitle, "[Uninstall]");
    EXPECT_EQ(shown.installTitle, "[Update]");

    // Without an installed version the value "Not installed" is a fixed text and not data, so here
    // the value is bracketed too, unlike "2.1 (57)" above.
    const auto notInstalled =
        InstallerView::windowContent({std::nullopt, false, Outcome::removed(), std::nullopt}, "Mic", "App", mark);
    EXPECT_EQ(notInstalled.versionRows, (std::vector<VersionRow>{{"[On this Mac]", "[Not installed]", true,
                                                                  "[[On this Mac]: [Not installed]]"}}));
    EXPECT_EQ(notInstalled.resultLine->text, "[The microphone was removed.]");
    EXPECT_EQ(notInstalled.installTitle, "[Install]");
    const auto again =
        InstallerView::windowContent({v21_57, false, std::nullopt, v21_57}, "Mic", "App", mark);
    EXPECT_EQ(again.installTitle, "[Install Again]");

    // The texts only a screen reader hears are looked up as well; the
    // message is not.
    const auto failed = InstallerView::windowContent(
        {v21_57, true, Outcome::failed("Disk full"), v21_58, InstallerView::Action::remove}, "Mic", "App", mark);
    // This state is both working and holding a failure. The content shows the two independently,
    // and the second redraw of a finishing action, checked in ActionTests.cpp, has just this mix.
    EXPECT_EQ(failed.progressName, "[Removing\u2026]");
    EXPECT_EQ(failed.resultLine->text, "Disk full");
    EXPECT_EQ(failed.resultLine->iconName, "[Error]");
    EXPECT_EQ(failed.resultLine->announcement, "[Error: Disk full]");
    const auto notPublished = InstallerView::windowContent(
        {v21_57, false, Outcome::installedNotPublished(), v21_57}, "Mic", "App", mark);
    // This outcome is drawn as a failure, but its text is the installer's own wording. It is
    // therefore looked up, whereas the message given to Outcome::failed passes through unmarked.
    EXPECT_EQ(notPublished.resultLine->text,
              "[The plug-in is in place, but the audio server has not published the microphone. Restart the Mac to "
              "load it.]");
}

// Both readers take a context, not a path, and find the Info.plist under the app directory the
// fixture provides. An unreadable file counts the same as a missing key, so neither reader reports
// an error to its caller.
TEST(InfoNames, ReadFromTheInstallersInfoPlistAfreshWithFallbacks) {
    struct Row {
        std::string what;
        std::optional<std::string> plist;  // none: no Info.plist at all
        std::string microphone, app;
    };
    using qvtest::infoPlistXml;
    // The fallbacks differ: the microphone becomes "Virtual Microphone", while the app name
    // becomes empty. A value of the wrong type counts as missing and is not converted, so the
    // integer 42 does not turn into the name "42".
    const std::vector<Row> rows = {
        {"both set", infoPlistXml({{"QVMicrophoneName", "<string>Studio Mic</string>"},
                                   {"QVAppName", "<string>Quorvia</string>"}}),
         "Studio Mic", "Quorvia"},
        {"both missing", infoPlistXml({{"CFBundleName", "<string>X</string>"}}), "Virtual Microphone", ""},
        {"numbers in place of strings", infoPlistXml({{"QVMicrophoneName", "<integer>42</integer>"},
                                                      {"QVAppName", "<real>1.5</real>"}}),
         "Virtual Microphone", ""},
        // The microphone's name by the plug-in's rule, so the window names
        // the device the audio server shows; the app's name as stored.
        {"empty strings", infoPlistXml({{"QVMicrophoneName", "<string></string>"}, {"QVAppName", "<string></string>"}}),
         "Virtual Microphone", ""},
        {"no Info.plist", std::nullopt, "Virtual Microphone", ""},
        {"not a property list", std::string("QVMicrophoneName = Mic"), "Virtual Microphone", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a fixture of its own. With a shared one, the "no Info.plist" row would
        // still find the file written for the row before it.
        qvtest::InstallerFixture fixture;
        if (row.plist) qvtest::writeFile(fixture.app() / "Contents/Info.plist", *row.plist);
        EXPECT_EQ(InstallerView::installerMicrophoneName(fixture.context()), row.microphone);
        EXPECT_EQ(InstallerView::hostAppName(fixture.context()), row.app);
    }

    // No cache: a changed Info.plist shows at the next call.
    qvtest::InstallerFixture fixture;
    // The same file is written twice in one fixture, and only the microphone's name is read in
    // between. A value kept from the first call would give "A" again at the second.
    qvtest::writeFile(fixture.app() / "Contents/Info.plist", infoPlistXml({{"QVMicrophoneName", "<string>A</string>"}}));
    EXPECT_EQ(InstallerView::installerMicrophoneName(fixture.context()), "A");
    qvtest::writeFile(fixture.app() / "Contents/Info.plist", infoPlistXml({{"QVMicrophoneName", "<string>B</string>"}}));
    EXPECT_EQ(InstallerView::installerMicrophoneName(fixture.context()), "B");
}

TEST(InitialState, ReadsBothVersionsFromTheDiskAndStartsIdle) {
    qvtest::InstallerFixture fixture;
    fixture.carry("QuorviaMicrophone.driver", qvtest::versionPlistXml("2.1", "58"));
    // Carrying a bundle does not install it, so the carried version is set while the installed one
    // is empty. The state starts without an outcome, which means that no result line appears
    // before the first action.
    EXPECT_EQ(InstallerView::initialState(fixture.context()), (State{std::nullopt, false, std::nullopt, v21_58}));
    // Placing a bundle in the fixture's HAL directory is all it takes to count as installed. The
    // builds 57 and 58 differ so that mixing up the two locations would show.
    qvtest::InstallerFixture::makeBundle(fixture.hal() / "QuorviaMicrophone.driver",
                                         qvtest::versionPlistXml("2.1", "57"));
    EXPECT_EQ(InstallerView::initialState(fixture.context()), (State{v21_57, false, std::nullopt, v21_58}));
    // An installed bundle without a readable version counts as not installed.
    std::filesystem::remove(fixture.hal() / "QuorviaMicrophone.driver/Contents/Info.plist");
    // The bundle directory still exists at this point and only its Info.plist is gone. The window
    // would then offer "Install" and hide the uninstall button, although something is still on the
    // disk.
    EXPECT_EQ(InstallerView::initialState(fixture.context()), (State{std::nullopt, false, std::nullopt, v21_58}));
}

}  // namespace
