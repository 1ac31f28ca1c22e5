#include "view/Actions.h"

#include <utility>

#include "plugin/ErrorDescription.h"

namespace InstallerView {

Confirmation publicationConfirmation(Driver::Context context, std::chrono::milliseconds limit) {
    return [context = std::move(context), limit](Action action) {
        return Driver::waitForDevices(context, action == Action::install, limit);
    };
}

namespace {

// Which action stands behind a success outcome: the removal's, or an install's.
Action actionOf(const Outcome& success) {
    return success.kind() == Outcome::Kind::removed ? Action::remove : Action::install;
}

}  // namespace

std::optional<Outcome> outcomeOfWork(const Task& work, const Outcome& success, const Confirmation& confirmation) {
    const Action action = actionOf(success);
    try {
        work();
        // Driver.install and Driver.uninstall end when the command has; the
        // audio server, which the command ended, shows the result only once
        // it has started again and loaded what is there now.
        if (confirmation && !confirmation(action)) {
            return action == Action::remove ? Outcome::removedStillShown() : Outcome::installedNotPublished();
        }
        return success;
    } catch (...) {
        auto message = Driver::failureMessage(std::current_exception());
        if (!message) return std::nullopt;
        return Outcome::failed(std::move(*message));
    }
}

void runAction(const std::shared_ptr<ViewStorage>& view, Task work, Outcome success,
               const Executors& executors, Confirmation confirmation) {
    view->state.isWorking = true;
    view->state.runningAction = actionOf(success);
    view->changed();
    view->state.outcome.reset();
    view->changed();
    // The background task owns the work and a handle to the storage but never
    // touches the fields: it only carries the handle back to the main thread.
    executors.background([view, work = std::move(work), success = std::move(success),
                          confirmation = std::move(confirmation), main = executors.main] {
        auto outcome = outcomeOfWork(work, success, confirmation);
        main([view, outcome = std::move(outcome)] { finishAction(*view, outcome); });
    });
}

void finishAction(ViewStorage& view, std::optional<Outcome> outcome) {
    view.state.installed = view.readInstalled();
    view.changed();
    view.state.outcome = std::move(outcome);
    view.changed();
    view.state.isWorking = false;
    view.state.runningAction.reset();
    view.changed();
}

}  // namespace InstallerView
