// The install and remove actions behind the window's buttons: the work runs
// on a background executor while the window shows that it is busy, and its
// result comes back to the main thread as the outcome to show. The executors
// are parameters so that the toolkit supplies its thread pool and main-thread
// queue, and tests run both steps by hand.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plugin/Publication.h"
#include "view/Outcome.h"
#include "view/ViewState.h"

namespace InstallerView {

using Task = std::function<void()>;
using Executor = std::function<void(Task)>;

struct Executors {
    // Runs a task asynchronously off the main thread.
    Executor background;
    // Runs a task asynchronously on the main thread.
    Executor main;
};

// After the work succeeded: waits, bounded, until the audio server shows
// what the action did (the devices published after an install, gone after a
// removal); true when it does.
using Confirmation = std::function<bool(Action action)>;

// The product's confirmation: the devices by their UIDs through the context,
// waiting up to the limit.
Confirmation publicationConfirmation(Driver::Context context,
                                     std::chrono::milliseconds limit = Driver::kPublicationWait);

// Runs the work and maps how it ended: success gives `success`, or, when the
// confirmation (if any) does not come, the outcome that says the audio server
// does not show it yet; a Failure message its text unchanged; a canceled
// prompt no outcome at all; any other error its description.
std::optional<Outcome> outcomeOfWork(const Task& work, const Outcome& success,
                                     const Confirmation& confirmation = {});

// On the main thread: marks the window busy, clears the last result line and
// hands the work, and the wait for its confirmation, to the background
// executor; returns before the work starts. The window stays busy until both
// are over. It does not look at isWorking: the disabled button row keeps
// actions apart.
void runAction(const std::shared_ptr<ViewStorage>& view, Task work, Outcome success,
               const Executors& executors, Confirmation confirmation = {});

// On the main thread, the last step of every action, in this order: read the
// installed version from the disk, show the outcome, leave the busy state.
void finishAction(ViewStorage& view, std::optional<Outcome> outcome);

}  // namespace InstallerView
