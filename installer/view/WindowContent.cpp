#include "view/WindowContent.h"

#include "view/WindowTexts.h"

namespace InstallerView {

std::string untranslated(const char* englishKey) { return englishKey; }

std::string versionText(const Driver::Version& version) {
    return version.name + " (" + version.build + ")";
}

std::string withInsertedName(const std::string& text, const std::string& name) {
    const auto placeholder = text.find("%1");
    if (placeholder == std::string::npos) return text;
    std::string result = text;
    result.replace(placeholder, 2, name);
    return result;
}

namespace {

std::vector<VersionRow> versionRows(const State& state, const Translate& translate) {
    if (!state.installed) return {{translate(Texts::kOnThisMac), translate(Texts::kNotInstalled), true}};
    std::vector<VersionRow> rows{{translate(Texts::kOnThisMac), versionText(*state.installed), false}};
    // The carried version only when it differs: with nothing installed, or
    // the same version, the one row says all.
    if (state.bundled && !(*state.bundled == *state.installed)) {
        rows.push_back({translate(Texts::kInThisInstaller), versionText(*state.bundled), false});
    }
    return rows;
}

std::optional<ResultLine> resultLine(const State& state, const std::string& microphoneName,
                                     const Translate& translate) {
    if (!state.outcome) return std::nullopt;
    switch (state.outcome->kind()) {
        case Outcome::Kind::installed:
            return ResultLine{ResultLine::Kind::success, ResultLine::Icon::checkmarkCircleFill,
                              withInsertedName(translate(Texts::kInstalledLine), microphoneName)};
        case Outcome::Kind::removed:
            return ResultLine{ResultLine::Kind::success, ResultLine::Icon::checkmarkCircleFill,
                              translate(Texts::kRemovedLine)};
        case Outcome::Kind::failed:
            break;
    }
    return ResultLine{ResultLine::Kind::failure, ResultLine::Icon::exclamationmarkTriangleFill,
                      state.outcome->message()};
}

// An absent carried version is unequal to any installed one.
const char* installTitle(const State& state) {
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
    content.installEnabled = state.bundled.has_value();
    content.showsProgress = state.isWorking;
    content.rowEnabled = !state.isWorking;
    return content;
}

}  // namespace InstallerView
