#include "support/TypedSignIn.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace {

constexpr int kToolBoundMs = 30000;

bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, kToolBoundMs)
        && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

bool typeIntoTheSignInWindow(const QString &email, const QString &password)
{
    // The sign-in screen's e-mail field sits in the middle of the window.
    // "type" takes every word after it as text: one call each.
    return xdotool({"search", "--sync", "--onlyvisible", "--name", "^Plendix$", "windowfocus", "--sync", "mousemove",
                    "--window", "%1", "592", "313", "click", "1"})
        && xdotool({"type", "--delay", "20", email}) && xdotool({"key", "Tab"})
        && xdotool({"type", "--delay", "20", password}) && xdotool({"key", "Return"});
}
