// What the installer window is drawn from. The main thread alone writes it;
// an action in progress holds a shared handle to it so that its result
// reaches the same window.
#pragma once

#include <functional>
#include <optional>

#include "plugin/Context.h"
#include "plugin/Version.h"
#include "view/Outcome.h"

namespace InstallerView {

// The two actions, as the window names what runs.
enum class Action { install, remove };

struct State {
    std::optional<Driver::Version> installed;
    bool isWorking = false;
    // None: no result line (at start, while an action runs, after a cancel).
    std::optional<Outcome> outcome;
    // Read once when the window is made; nothing reads it again.
    std::optional<Driver::Version> bundled;
    // Which action runs while isWorking, so that the busy indicator can say
    // so to a screen reader; none when idle.
    std::optional<Action> runningAction{};

    bool operator==(const State&) const = default;
};

// The state of a new window: the installed version read from the disk first,
// then the carried one; idle, no outcome.
State initialState(const Driver::Context& context = Driver::Context::system());

// The window's storage of its state. Every change of a field is followed by
// `changed`, which redraws; `readInstalled` reads the installed version from
// the disk now.
struct ViewStorage {
    State state;
    std::function<std::optional<Driver::Version>()> readInstalled;
    std::function<void()> changed;
};

// The installed version as the disk holds it now, through the context's
// installer and HAL directory.
std::optional<Driver::Version> readInstalledVersion(const Driver::Context& context);

}  // namespace InstallerView
