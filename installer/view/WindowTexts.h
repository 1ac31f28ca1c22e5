// The window's fixed texts, in English. No translation ships: the window
// passes each text through its translate function (Qt's tr(), which gives
// the key back when no translator is installed), so the English text is
// both key and what is shown. A translation would first need these keys
// marked for lupdate (QT_TRANSLATE_NOOP), which does not find them here,
// and its .qm tables loaded at start. "%1" marks where a name is inserted,
// after translation, so that a translation can move it.
//
// The texts after the button titles are not drawn: a screen reader speaks
// them, in place of what a sighted user learns from colour, a symbol or a
// turning indicator.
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
// When the audio server does not show what the command did.
inline constexpr const char* kNotPublishedLine =
    "The plug-in is in place, but the audio server has not published the microphone. "
    "Restart the Mac to load it.";
inline constexpr const char* kStillShownLine =
    "The plug-in was removed, but the audio server still shows the microphone until the Mac restarts.";
inline constexpr const char* kNote =
    "Sound stops for a moment in all apps while the microphone is installed or removed "
    "\u2013 not during a call or a recording.";
inline constexpr const char* kUninstall = "Uninstall";
inline constexpr const char* kInstall = "Install";
inline constexpr const char* kUpdate = "Update";
inline constexpr const char* kInstallAgain = "Install Again";

// A version value with its row's label: "On this Mac: 2.1 (57)".
inline constexpr const char* kLabelledValue = "%1: %2";
// The busy indicator while the install or the remove action runs.
inline constexpr const char* kInstalling = "Installing\u2026";
inline constexpr const char* kRemoving = "Removing\u2026";
// The result line's two symbols, by what they mean.
inline constexpr const char* kSuccess = "Success";
inline constexpr const char* kError = "Error";
// What is announced for a failure: a system's message need not say that
// anything failed.
inline constexpr const char* kFailedLine = "Error: %1";

}  // namespace InstallerView::Texts
