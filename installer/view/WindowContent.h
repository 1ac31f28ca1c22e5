// What the installer window shows, as a pure function of its state and the
// two names from the Info.plist. The toolkit layer draws this description and
// nothing else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "view/ViewState.h"

namespace InstallerView {

struct VersionRow {
    std::string label;
    std::string value;
    // "Not installed" is drawn in the dimmed secondary style.
    bool valueIsSecondary = false;
    // What a screen reader says for the value: the value with its label, so
    // that it is never heard alone.
    std::string spokenValue;

    bool operator==(const VersionRow&) const = default;
};

struct ResultLine {
    enum class Kind { success, failure };  // drawn green or red
    enum class Icon { checkmarkCircleFill, exclamationmarkTriangleFill };
    Kind kind;
    Icon icon;
    std::string text;
    // The symbol's name for a screen reader: what the colour and the symbol
    // tell a sighted user.
    std::string iconName;
    // What is announced when the line appears; a failure says that it is one.
    std::string announcement;

    bool operator==(const ResultLine&) const = default;
};

struct WindowContent {
    std::string title;  // verbatim, never translated
    std::string heading;
    std::string description;
    std::vector<VersionRow> versionRows;
    std::optional<ResultLine> resultLine;
    std::string note;
    bool showsUninstall = false;
    std::string uninstallTitle;
    std::string installTitle;
    // The install button's own state; the row being disabled disables it too.
    bool installEnabled = false;
    bool showsProgress = false;
    // The busy indicator's name for a screen reader, empty while idle.
    std::string progressName;
    bool rowEnabled = true;

    bool operator==(const WindowContent&) const = default;
};

// Looks up a fixed text by its English key.
using Translate = std::function<std::string(const char* englishKey)>;

// The English text itself: what is shown when no translation exists.
std::string untranslated(const char* englishKey);

// "2.1 (57)".
std::string versionText(const Driver::Version& version);

// The text with its first "%1" replaced by the name. The name is inserted as
// it is: a "%1" inside it stays.
std::string withInsertedName(const std::string& text, const std::string& name);

// The text with its first "%1" and its first "%2" replaced by the two names,
// in one pass: a placeholder inside an inserted name stays.
std::string withInsertedNames(const std::string& text, const std::string& first, const std::string& second);

WindowContent windowContent(const State& state, const std::string& microphoneName,
                            const std::string& appName, const Translate& translate = untranslated);

}  // namespace InstallerView
