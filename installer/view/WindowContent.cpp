/*
 * Turns the installer's state into the texts and flags the window draws, leaving the state itself
 * unchanged. windowContent fills one WindowContent, with helpers choosing the version rows, the
 * result line and the install button's title. Fixed texts go through the caller's translate
 * function before names are inserted, so a translation can place %1 and %2 where its grammar needs
 * them.
 */
#include "view/WindowContent.h"

#include "view/WindowTexts.h"

namespace InstallerView {

std::string untranslated(const char* englishKey) { return englishKey; }

std::string versionText(const Driver::Version& version) {
    return version.name + " (" + version.build + ")";
}

// Replaces the first %1 only and does not search the result again, so a name that itself holds %1
// is kept as it is. A text without the placeholder comes back unchanged.
std::string withInsertedName(const std::string& text, const std::string& name) {
    const auto placeholder = text.find("%1");
    if (placeholder == std::string::npos) return text;
    std::string result = text;
    result.replace(placeholder, 2, name);
    return result;
}

// Works in one pass over the text, so inserted names are never searched for placeholders: "%1: %2"
// with "a%2" and "b" gives "a%2: b", where two replacements in turn would give "ab: %2". A second
// occurrence of either placeholder is copied as written.
std::string withInsertedNames(const std::string& text, const std::string& first, const std::string& second) {
    std::string result;
    bool firstDone = false, secondDone = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A % at the very end has no digit after it and is copied like any other character.
        if (text[at] == '%' && at + 1 < text.size()) {
            const char digit = text[at + 1];
            if (digit == '1' && !firstDone) {
                result += first;
                firstDone = true;
                ++at;
                continue;
            }
            if (digit == '2' && !secondDone) {
                result += second;
                secondDone = true;
                ++at;
                continue;
            }
        }
        result += text[at];
    }
    return result;
}

namespace {

// Label and value arrive ready to show; only the pattern that joins them into the last field is
// translated here.
VersionRow versionRow(const std::string& label, const std::string& value, bool secondary,
                      const Translate& translate) {
    return {label, value, secondary, withInsertedNames(translate(Texts::kLabelledValue), label, value)};
}

std::vector<VersionRow> versionRows(const State& state, const Translate& translate) {
    if (!state.installed) {
        return {versionRow(translate(Texts::kOnThisMac), translate(Texts::kNotInstalled), true, translate)};
    }
    std::vector<VersionRow> rows{versionRow(translate(Texts::kOnThisMac), versionText(*state.installed), false,
                                            translate)};
    // The carried version only when it differs: with nothing installed, or
    // the same version, the one row says all.
    if (state.bundled && !(*state.bundled == *state.installed)) {
        rows.push_back(versionRow(translate(Texts::kInThisInstaller), versionText(*state.bundled), false, translate));
    }
    return rows;
}

ResultLine successLine(std::string text, const Translate& translate) {
    // Copied first because the braces below are evaluated left to right: by the time the last
    // field is set, text has been moved from.
    std::string announcement = text;
    return {ResultLine::Kind::success, ResultLine::Icon::checkmarkCircleFill, std::move(text),
            translate(Texts::kSuccess), std::move(announcement)};
}

// Only what is announced adds that it is a failure.
ResultLine failureLine(const std::string& message, const Translate& translate) {
    return ResultLine{ResultLine::Kind::failure, ResultLine::Icon::exclamationmarkTriangleFill, message,
                      translate(Texts::kError), withInsertedName(translate(Texts::kFailedLine), message)};
}

std::optional<ResultLine> resultLine(const State& state, const std::string& microphoneName,
                                     const Translate& translate) {
    if (!state.outcome) return std::nullopt;
    switch (state.outcome->kind()) {
        case Outcome::Kind::installed:
            return successLine(withInsertedName(translate(Texts::kInstalledLine), microphoneName), translate);
        case Outcome::Kind::removed:
            return successLine(translate(Texts::kRemovedLine), translate);
        // Leaves the switch for the final return, as the only kind whose text comes from the
        // outcome itself.
        case Outcome::Kind::failed:
            break;
        case Outcome::Kind::installedNotPublished:
            return failureLine(translate(Texts::kNotPublishedLine), translate);
        case Outcome::Kind::removedStillShown:
            return failureLine(translate(Texts::kStillShownLine), translate);
    }
    // The message is drawn verbatim.
    return failureLine(state.outcome->message(), translate);
}

// An absent carried version is unequal to any installed one.
const char* installTitle(const State& state) {
    // Only equality is asked, not which version is newer, so a carried version older than the
    // installed one also gives kUpdate.
    if (!state.installed) return Texts::kInstall;
    if (state.bundled && *state.bundled == *state.installed) return Texts::kInstallAgain;
    return Texts::kUpdate;
}

}  // namespace

WindowContent windowContent(const State& state, const std::string& microphoneName,
                            const std::string& appName, const Translate& translate) {
    WindowContent content;
    content.title = microphoneName;
    content.heading = microphoneName;
    content.description = withInsertedName(translate(Texts::kDescription), appName);
    content.versionRows = versionRows(state, translate);
    content.resultLine = resultLine(state, microphoneName, translate);
    content.note = translate(Texts::kNote);
    content.showsUninstall = state.installed.has_value();
    content.uninstallTitle = translate(Texts::kUninstall);
    content.installTitle = translate(installTitle(state));
    // With no carried version the title can still be kInstall or kUpdate, but the button is
    // disabled.
    content.installEnabled = state.bundled.has_value();
    content.showsProgress = state.isWorking;
    if (state.isWorking) {
        // An empty runningAction compares unequal to Action::remove and so falls to kInstalling.
        content.progressName =
            translate(state.runningAction == Action::remove ? Texts::kRemoving : Texts::kInstalling);
    }
    // finishAction clears isWorking last, so the buttons come back only once the new version and
    // outcome are in the state.
    content.rowEnabled = !state.isWorking;
    return content;
}

}  // namespace InstallerView
