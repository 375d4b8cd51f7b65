#include "shell/SingleInstance.h"
#include "support/Await.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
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
    SingleInstance third(socket());
    EXPECT_FALSE(third.claim(""));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(received, QStringList {"plendix://r/acme/lab"}) << "a launch without a link hands nothing on";
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedProcessIsTakenOver)
{
    {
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
    flood.write(QByteArray(SingleInstance::kLongestMessage + 10, 'a'));
    flood.write("\n");
    flood.waitForBytesWritten(2000);
    QLocalSocket unfinished;
    unfinished.connectToServer(socket());
    ASSERT_TRUE(unfinished.waitForConnected(2000));
    unfinished.write("plendix://home");
    unfinished.waitForBytesWritten(2000);
    unfinished.disconnectFromServer();
    QTest::qWait(200);
    EXPECT_TRUE(received.isEmpty());
}

} // namespace
