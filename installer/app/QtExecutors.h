// The two places an action runs: Qt's global thread pool for the work, and
// the main thread, reached by a queued call on the window, for its end.
#pragma once

#include "view/Actions.h"

class QObject;

// Tasks for `receiver`'s thread are dropped if it is gone before they run.
InstallerView::Executors qtExecutors(QObject* receiver);
