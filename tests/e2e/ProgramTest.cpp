#include "e2e/AppHarness.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The program's log file in the temporary home's state folder.
QString logText(const QString &home)
{
    QFile file(home + QStringLiteral("/.local/state/Plendix/plendix.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The libraries a running process has mapped, one line per mapping.
QString mappedFilesOf(qint64 processId)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(processId));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

// What a sanitized program may take, beyond its own bounds for quitting, to
// tear down and exit on a loaded machine. Not a measure: only "not forever".
constexpr int kTeardownSlack = 20000;

// The real program's surroundings: offscreen, with the test home the harness set.
QProcessEnvironment quietEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No session bus: no keychain and no notification server to reach.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The leak check belongs to the test programs; Qt keeps caches to the end.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Without the leak check nothing needs the slow stacks the test program unwinds.
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    return environment;
}

void startQuietly(QProcess &program)
{
    program.setProcessEnvironment(quietEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PLENDIX_EXECUTABLE));
}

} // namespace

using Program = AppHarness;

// The real program, started as a process: SIGTERM takes the road of Quit.
TEST_F(Program, EndsCleanlyOnSIGTERM)
{
    QProcess program;
    startQuietly(program);
    ASSERT_TRUE(program.waitForStarted());
    // Restoring has run once the event loop turns.
    ASSERT_TRUE(waitFor([&] { return logText(home.path()).contains(QStringLiteral("no stored refresh token")); }));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(int((AppDelegate::kQuitLeaveBound + AppDelegate::kQuitKeychainBound).count())
                                        + kTeardownSlack));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(logText(home.path()).contains(QStringLiteral("quitting")));
}

// The wait for a stored sign-in and the sign-in screen after it are drawn
// with the kit's own items: the program's first screens load no control
// style, nor the templates under it; and no call's media stack, which comes
// in with the media engine at the first call.
TEST_F(Program, ShowsItsFirstScreensWithoutTheQuickControlsOrTheCallsMediaStack)
{
    QProcess program;
    startQuietly(program);
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return logText(home.path()).contains(QStringLiteral("no stored refresh token")); }));
    // The sign-in screen is the first to need the layouts.
    ASSERT_TRUE(
        waitFor([&] { return mappedFilesOf(program.processId()).contains(QStringLiteral("/QtQuick/Layouts/")); }));

    const QString mapped = mappedFilesOf(program.processId());
    EXPECT_FALSE(mapped.contains(QStringLiteral("/QtQuick/Controls/")));
    EXPECT_FALSE(mapped.contains(QStringLiteral("/QtQuick/Templates/")));
    for (const QString &library : {QStringLiteral("libgstwebrtc"), QStringLiteral("libnice"),
                                   QStringLiteral("libprotobuf"), QStringLiteral("libplendix_livekit_engine")}) {
        EXPECT_FALSE(mapped.contains(library)) << library.toStdString();
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(int((AppDelegate::kQuitLeaveBound + AppDelegate::kQuitKeychainBound).count())
                                        + kTeardownSlack));
}

// A first start on a computer without a sound server is a normal start: the
// terminal shows no line of the program's own and nothing that reads as a
// fault, while the log file keeps what happened.
TEST_F(Program, AFirstStartWithoutASoundServerWritesNothingThatReadsAsAFault)
{
    QProcess program;
    QProcessEnvironment environment = quietEnvironment();
    const QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtime.filePath("no-sound-server"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(PLENDIX_EXECUTABLE));
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return logText(home.path()).contains(QStringLiteral("[auth] signed out")); }));
    // The sign-in screen is drawn with the layouts, its last module to load.
    ASSERT_TRUE(
        waitFor([&] { return mappedFilesOf(program.processId()).contains(QStringLiteral("/QtQuick/Layouts/")); }));
    QTest::qWait(500);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(int((AppDelegate::kQuitLeaveBound + AppDelegate::kQuitKeychainBound).count())
                                        + kTeardownSlack));

    const QString terminal = QString::fromUtf8(program.readAllStandardError() + program.readAllStandardOutput());
    for (const QString &fault :
         {QStringLiteral("no stored refresh token"), QStringLiteral("signed out"), QStringLiteral("quitting"),
          QStringLiteral("pa_context_connect"), QStringLiteral("activeFocusOnTab"), QStringLiteral(".qml:")}) {
        EXPECT_FALSE(terminal.contains(fault)) << fault.toStdString() << " in:\n" << terminal.toStdString();
    }
    const QString log = logText(home.path());
    EXPECT_TRUE(log.contains(QStringLiteral("[auth] no stored refresh token")));
    EXPECT_TRUE(log.contains(QStringLiteral("[audio] no sound server answers")));
}
