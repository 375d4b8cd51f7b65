#include "shell/AppDelegate.h"
#include "shell/QmlModules.h"
#include "shell/TerminationSignals.h"

#include <QApplication>
#include <QTimer>

#include <memory>

// The process entry: one application delegate, kept for the life of the
// process, told once that launching has finished when the event loop runs.
struct PlendixApp
{
    static int main();

private:
    static inline std::unique_ptr<AppDelegate> appDelegate;
};

int PlendixApp::main()
{
    appDelegate = std::make_unique<AppDelegate>();
    AppDelegate *delegate = appDelegate.get();
    // A request to end the process takes the same road as the menu's Quit.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, delegate, [delegate] { delegate->requestQuit(); });
    QTimer::singleShot(0, delegate, [delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    // Its windows must go while the application object still exists.
    appDelegate.reset();
    return status;
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    // The program lives on with no window open; windows are only hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    return PlendixApp::main();
}
