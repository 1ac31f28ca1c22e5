// The installer application: one window that installs, updates or removes the
// microphone driver it carries. Closing the window ends the application, also
// while an action runs.
#include <QApplication>
#include <QPixmap>

#include <cstdlib>

#include "plugin/Driver.h"
#include "app/InstallerWindow.h"
#include "app/QtExecutors.h"
#include "system/ScriptRunner.h"

namespace {

// The icon among the bundle's resources, as the build placed it.
QPixmap bundleIcon(const Driver::Context& context) {
    return QPixmap(QString::fromStdString(
        (context.mainBundle / "Contents/Resources/QuorviaMicrophoneInstaller.png").string()));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    const Driver::Context& context = Driver::Context::system();
    const QPixmap icon = bundleIcon(context);
    QApplication::setWindowIcon(icon);

    // An action's end is queued on the application object, whose event loop
    // runs as long as the window is open.
    InstallerWindow window(context, {[] { Driver::install(); }, [] { Driver::uninstall(); }, qtExecutors(&application)},
                           icon);
    window.show();
    // The actions run on worker threads; this event loop, started next, runs
    // the main thread's queue, where a Mac's script runner must send them.
    SystemServices::runScriptsOnMainThread();
    const int status = QApplication::exec();

    // The window is closed. An action still running would hold the process in
    // the thread pool's shutdown until its prompt is answered; the user asked
    // to quit, so quit now and leave the work to end with the process.
    if (window.state().isWorking) std::_Exit(status);
    return status;
}
