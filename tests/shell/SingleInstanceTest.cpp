/*
 * Checks how launches of the program agree on one running instance through a lock file and a local
 * socket beside it. The launch whose claim succeeds listens on the socket; a later one fails to
 * claim, sends its link as one line and is done. The first instance reads such lines in its event
 * loop and passes them to onMessage, so tests must let that loop run before they look at what
 * arrived.
 */
#include "shell/SingleInstance.h"
#include "support/Await.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    // The path lies in a folder of the test's own, so tests do not meet each other or a running
    // program.
    QString socket() const { return folder.filePath("plendix.instance"); }

    QTemporaryDir folder;
};

TEST_F(SingleInstanceTest, TheSecondLaunchHandsItsLinkToTheFirst)
{
    SingleInstance first(socket());
    QStringList received;
    first.onMessage = [&received](const QString &message) { received.append(message); };
    ASSERT_TRUE(first.claim("plendix://r/acme/lab"));
    EXPECT_TRUE(first.isListening());

    SingleInstance second(socket());
    EXPECT_FALSE(second.claim("plendix://r/acme/lab"));
    EXPECT_FALSE(second.isListening());
    // The third launch has no link. It must still learn that it is not the first, but must not
    // cause an empty message.
    SingleInstance third(socket());
    EXPECT_FALSE(third.claim(""));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    // The extra wait after the first message gives a wrong second one time to arrive before the
    // list is compared.
    QTest::qWait(50);
    EXPECT_EQ(received, QStringList {"plendix://r/acme/lab"}) << "a launch without a link hands nothing on";
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedProcessIsTakenOver)
{
    {
        // A plain file stands in for the leftover socket: the path is taken, but nobody holds the
        // lock. The inner block closes the file before the claim.
        QFile leftover(socket());
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(socket());
    EXPECT_TRUE(instance.claim({}));
    EXPECT_TRUE(instance.isListening());
    EXPECT_EQ(QFileInfo(socket()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0)
        << "only the user can reach it";
}

TEST_F(SingleInstanceTest, AMessageTooLongOrUnfinishedIsDropped)
{
    SingleInstance instance(socket());
    QStringList received;
    instance.onMessage = [&received](const QString &message) { received.append(message); };
    ASSERT_TRUE(instance.claim({}));

    QLocalSocket flood;
    flood.connectToServer(socket());
    ASSERT_TRUE(flood.waitForConnected(2000));
    // Ten bytes over the limit, with the line break sent after them, so the message is complete
    // and its length is the one reason to drop it.
    flood.write(QByteArray(SingleInstance::kLongestMessage + 10, 'a'));
    flood.write("\n");
    flood.waitForBytesWritten(2000);
    QLocalSocket unfinished;
    unfinished.connectToServer(socket());
    ASSERT_TRUE(unfinished.waitForConnected(2000));
    unfinished.write("plendix://home");
    unfinished.waitForBytesWritten(2000);
    // Closing the connection must not count as the end of a message; without the line break, a
    // link cut short could be mistaken for a whole one.
    unfinished.disconnectFromServer();
    QTest::qWait(200);
    EXPECT_TRUE(received.isEmpty());
}

// A first launch that has taken the lock but is not listening yet: a launch
// at that moment must hand its link over, not take the socket for itself.
TEST_F(SingleInstanceTest, ALaunchThatFindsTheLockTakenHandsOverEvenBeforeTheHolderListens)
{
    QLockFile firstLaunch(socket() + ".lock");
    ASSERT_TRUE(firstLaunch.tryLock(0));
    std::atomic<bool> claimed = true;
    // The claim runs in a thread because this one has to start listening and accept the connection
    // meanwhile. The flag starts as true, so the check further down passes only if the claim
    // really returned false.
    std::thread secondLaunch([this, &claimed] {
        SingleInstance instance(socket());
        claimed = instance.claim("plendix://r/acme/lab");
    });
    QLocalServer server;
    const bool listening = server.listen(socket());
    const bool reached = listening && server.waitForNewConnection(5000);
    QByteArray message;
    if (QLocalSocket *connection = reached ? server.nextPendingConnection() : nullptr) {
        // The message may come in pieces, so reading goes on until the line break, or until five
        // seconds pass without new data.
        while (!message.endsWith('\n') && connection->waitForReadyRead(5000)) {
            message += connection->readAll();
        }
    }
    // Join before the first check and use no fatal assertion while the thread runs: leaving the
    // test with an unjoined thread would end the whole test program.
    secondLaunch.join();
    EXPECT_TRUE(listening) << "the second launch took the socket";
    EXPECT_FALSE(claimed);
    EXPECT_EQ(message, "plendix://r/acme/lab\n");
}

TEST_F(SingleInstanceTest, AConnectionThatNeverSendsIsClosed)
{
    // The time limit for silent connections is cut to 50 milliseconds, so the test need not sit
    // out the usual one.
    SingleInstance instance(socket(), std::chrono::milliseconds(50));
    ASSERT_TRUE(instance.claim({}));
    QLocalSocket silent;
    silent.connectToServer(socket());
    ASSERT_TRUE(silent.waitForConnected(2000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Both ends are checked: the client must see the connection closed, and the instance
            // must have deleted its socket, not merely closed it. The short wait lets the client
            // notice, while qWaitFor runs the event loop the instance depends on.
            silent.waitForDisconnected(10);
            return silent.state() == QLocalSocket::UnconnectedState
                && instance.findChildren<QLocalSocket *>().isEmpty();
        },
        5000));
}

} // namespace
