#include "view/Actions.h"

#include <utility>

#include "plugin/ErrorDescription.h"

namespace InstallerView {

std::optional<Outcome> outcomeOfWork(const Task& work, const Outcome& success) {
    try {
        work();
        return success;
    } catch (...) {
        auto message = Driver::failureMessage(std::current_exception());
        if (!message) return std::nullopt;
        return Outcome::failed(std::move(*message));
    }
}

void runAction(const std::shared_ptr<ViewStorage>& view, Task work, Outcome success,
               const Executors& executors) {
    view->state.isWorking = true;
    view->state.runningAction = success.kind() == Outcome::Kind::removed ? Action::remove : Action::install;
    view->changed();
    view->state.outcome.reset();
    view->changed();
    // The background task owns the work and a handle to the storage but never
    // touches the fields: it only carries the handle back to the main thread.
    executors.background([view, work = std::move(work), success = std::move(success),
                          main = executors.main] {
        auto outcome = outcomeOfWork(work, success);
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
