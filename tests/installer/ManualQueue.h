// An executor whose tasks wait until the test runs them, so that an action's
// background and main-thread steps happen exactly when a test says.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "view/Actions.h"

namespace qvtest {

struct ManualQueue {
    std::deque<InstallerView::Task> tasks;
    InstallerView::Executor executor() {
        return [this](InstallerView::Task task) { tasks.push_back(std::move(task)); };
    }
    void runNext() {
        ASSERT_FALSE(tasks.empty());
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
};

}  // namespace qvtest
