/*
 * Runs SystemEvents against a private message bus started for the test, so that real signals from
 * real bus clients decide what counts as a wake. SetUp launches the daemon and reads its address,
 * connectAs opens named clients on that address, and prepareForSleep emits the sleep signal from
 * whichever client it is given. A separate test hands over a connection that could not be made and
 * expects the watch to be refused.
 */
#include "workspace/SystemEvents.h"
#include "workspace/PresenceTestSupport.h"

#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A bus of our own stands in for the system bus, with one client owning
// logind's name and another that merely claims to be logind.
class SystemEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
        }
        m_daemon.start(daemon,
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // The daemon prints its address once it listens, so waiting for output also waits until
        // clients can connect.
        ASSERT_TRUE(m_daemon.waitForReadyRead(kPatience));
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }

    void TearDown() override
    {
        // Qt keeps connections by name for the whole process, so a name left behind would hand its
        // old connection to a later connectToBus.
        for (const QString &name : std::as_const(m_connections)) {
            QDBusConnection::disconnectFromBus(name);
        }
        // A skipped SetUp still reaches this point with no daemon started, hence the check.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(kPatience);
        }
    }

    QDBusConnection connectAs(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

    static void prepareForSleep(const QDBusConnection &sender, bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        ASSERT_TRUE(sender.send(signal));
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

TEST_F(SystemEventsTest, OnlyLogindEndingASleepIsAWake)
{
    QDBusConnection logind = connectAs(QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection impostor = connectAs(QStringLiteral("impostor"));
    QDBusConnection client = connectAs(QStringLiteral("client"));

    SystemEvents events;
    int wakes = 0;
    QObject::connect(&events, &SystemEvents::didWake, [&wakes] { ++wakes; });
    ASSERT_TRUE(events.watchLogind(client));

    prepareForSleep(impostor, false);
    prepareForSleep(logind, true);
    prepareForSleep(logind, false);
    ASSERT_TRUE(eventually([&] { return wakes == 1; }));
    // The impostor's signal and logind's own notice of going to sleep must add nothing; the pause
    // gives a late second wake time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(wakes, 1);
}

TEST(SystemEvents, WithoutABusNothingIsWatched)
{
    SystemEvents events;
    const QDBusConnection none
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/plendix-bus"), QStringLiteral("none"));
    EXPECT_FALSE(events.watchLogind(none));
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

} // namespace
