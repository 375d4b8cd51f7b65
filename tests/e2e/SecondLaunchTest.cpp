/*
 * Runs the built program as two real processes against a fake service inside the test process, and
 * checks that a second launch passes its room link to the first and then exits. SetUp starts the
 * service, makes a temporary home and prepares one environment that both processes are given, so
 * they share the same settings, state and runtime folders. The test sees the processes only from
 * outside: through their log files, their exit state and the requests the service has recorded.
 * The first process is signed in before the second is started with the link.
 */
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/FakeWorkspaceState.h"
#include "support/TypedSignIn.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The built program, twice, on the X server the test runs under (xvfb-run),
// against the fake service in this process: the first is signed in by
// typing into its window, the second is started with a room link.
class SecondLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        seedDemoOffice(service, auth);
        for (const char *folder : {"config", "state", "cache", "data", "runtime"}) {
            ASSERT_TRUE(QDir(home.path()).mkpath(folder));
        }
        // mkpath leaves the mode to the umask, while the XDG rules want the runtime folder open to
        // its owner alone, and Qt warns about any other mode.
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings defaults(home.filePath(QStringLiteral("config/%1.ini").arg(PLENDIX_DEFAULTS_SUITE)),
                           QSettings::IniFormat);
        defaults.setValue("apiBaseURLOverride", service.baseURL().toString());
        // The programs read this file from disk in their own processes, so the address has to be
        // written before either of them starts.
        defaults.sync();

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_STATE_HOME", home.filePath("state"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // The program's own leak check is the other tests' business.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        // Without the leak check nothing needs the slow stacks the test program unwinds.
        environment.remove("LSAN_OPTIONS");
        // Keeps the programs off the session bus of whoever runs the test.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    void TearDown() override
    {
        // This also runs after a failed assertion, when either process may still be up. The wait,
        // at most five seconds each, lets it end before the temporary home and the service go.
        for (QProcess *program : {&first, &second}) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
    }

    // A failed assertion in here ends only this helper, not the calling test. The program's error
    // output is forwarded to the test's own, and its standard output is dropped.
    void start(QProcess &program, const QStringList &arguments)
    {
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(PLENDIX_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Whether the program's log file holds the text yet.
    bool hasLogged(const QString &text) const
    {
        // Each call reads the files again from the start, so it can be polled. A folder that does
        // not exist yet lists no files and gives false.
        for (const QFileInfo &file : QDir(home.filePath("state/Plendix")).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text)) {
                return true;
            }
        }
        return false;
    }

    QString logText() const
    {
        QString text;
        for (const QFileInfo &file : QDir(home.filePath("state/Plendix")).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            log.open(QIODevice::ReadOnly);
            text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

    int requestsTo(const QByteArray &method, const QString &path) const
    {
        int count = 0;
        for (const FakeRequest &request : service.requests()) {
            count += request.method == method && request.path() == path;
        }
        return count;
    }

    // The order of these members counts: auth is built from service, and the processes, declared
    // after home, are destroyed before it.
    FakeService service;
    FakeAuthRoutes auth {service};
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess first;
    QProcess second;
};

TEST_F(SecondLaunchTest, TheSecondLaunchHandsItsRoomLinkToTheFirstAndExits)
{
    start(first, {});
    // The window belongs to another process and cannot be queried, so this log line is the sign
    // that there is a sign-in window to type into.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasLogged("[auth] signed out"); }, 30000)) << "no sign-in screen";
    ASSERT_TRUE(typeIntoTheSignInWindow("demo@plendix.test", "demo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/workspaces") > 0; }, 30000))
        << "never signed in: " << qPrintable(logText());

    // The link names the room by slugs, but the token request carries the room's id, so the id is
    // looked up here.
    FakeWorkspaceState &office = service.workspaceState();
    const QString design = office.roomBySlug(office.workspaceBySlug("northwind")->id, "design")->id;
    start(second, {"plendix://r/northwind/design"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    const QString grant = QStringLiteral("/rooms/%1/livekit-token").arg(design);
    // The second process has exited by now, so the one token request for the linked room must come
    // from the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo("POST", grant) == 1; }, 30000)) << "the first never joined";
}

} // namespace
