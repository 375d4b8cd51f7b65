#include "foundation/BuildConfig.h"
#include "shell/AppDelegate.h"
#include "shell/AppIcon.h"
#include "shell/ConsoleMessages.h"
#include "shell/QmlModules.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <memory>

// The process entry: one application delegate, kept for the life of the
// process, told once that launching has finished when the event loop runs.
struct PlendixApp
{
    static int main(SingleInstance &instance, const QString &link);

private:
    static inline std::unique_ptr<AppDelegate> appDelegate;
};

int PlendixApp::main(SingleInstance &instance, const QString &link)
{
    appDelegate = std::make_unique<AppDelegate>();
    AppDelegate *delegate = appDelegate.get();
    instance.onMessage = [delegate](const QString &message) { delegate->open({message}); };
    // A request to end the process takes the same road as the menu's Quit.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, delegate, [delegate] { delegate->requestQuit(); });
    QTimer::singleShot(0, delegate, [delegate, link] {
        delegate->applicationDidFinishLaunching();
        if (!link.isEmpty()) {
            delegate->open({link});
        }
    });
    const int status = QApplication::exec();
    // Its windows must go while the application object still exists.
    appDelegate.reset();
    return status;
}

int main(int argc, char **argv)
{
    // A write to a connection whose other end went away (the sound server,
    // a socket a library holds) fails with an error its writer handles; by
    // default the signal would end the program.
    std::signal(SIGPIPE, SIG_IGN);
    ConsoleMessages::install();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    // Windows, the task switcher and a Wayland desktop's look-up of the
    // desktop entry all find the application's icon.
    QApplication::setWindowIcon(AppIcon::application());
    QGuiApplication::setDesktopFileName(QStringLiteral("plendix"));
    // The program lives on with no window open; windows are only hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    // A desktop opens a link of the application's schemes by starting it
    // with the link as its one argument; a running Plendix takes it over.
    const QStringList arguments = QApplication::arguments();
    const QString link = arguments.size() == 2 ? arguments.at(1) : QString();
    SingleInstance instance(SingleInstance::socketPath(BuildConfig::current().defaultsSuiteName));
    if (!instance.claim(link)) {
        return 0;
    }
    return PlendixApp::main(instance, link);
}
