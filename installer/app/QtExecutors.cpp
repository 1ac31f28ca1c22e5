/*
 * Pairs a thread-pool executor for the work with one that posts to the receiver's event loop.
 */
#include "app/QtExecutors.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

InstallerView::Executors qtExecutors(QObject* receiver) {
    return {
        [](InstallerView::Task task) { QThreadPool::globalInstance()->start(std::move(task)); },
        [receiver = QPointer<QObject>(receiver)](InstallerView::Task task) {
            // Queued even from the receiver's own thread, so the task never runs inside the
            // caller.
            if (receiver) QMetaObject::invokeMethod(receiver.data(), std::move(task), Qt::QueuedConnection);
        },
    };
}
