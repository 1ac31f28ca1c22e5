// The window's fixed texts, in English. No translation ships: the window
// passes each text through its translate function (Qt's tr(), which gives
// the key back when no translator is installed), so the English text is
// both key and what is shown. A translation would first need these keys
// marked for lupdate (QT_TRANSLATE_NOOP), which does not find them here,
// and its .qm tables loaded at start. "%1" marks where a name is inserted,
// after translation, so that a translation can move it.
#pragma once

namespace InstallerView::Texts {

inline constexpr const char* kDescription =
    "Adds a microphone to this Mac that carries the sound of %1's virtual camera. "
    "Choose it as microphone in your meeting app.";
inline constexpr const char* kOnThisMac = "On this Mac";
inline constexpr const char* kInThisInstaller = "In this installer";
inline constexpr const char* kNotInstalled = "Not installed";
inline constexpr const char* kInstalledLine = "Installed. Choose \u201E%1\u201C as microphone in your meeting app.";
inline constexpr const char* kRemovedLine = "The microphone was removed.";
inline constexpr const char* kNote =
    "Sound stops for a moment in all apps while the microphone is installed or removed "
    "\u2013 not during a call or a recording.";
inline constexpr const char* kUninstall = "Uninstall";
inline constexpr const char* kInstall = "Install";
inline constexpr const char* kUpdate = "Update";
inline constexpr const char* kInstallAgain = "Install Again";

}  // namespace InstallerView::Texts
