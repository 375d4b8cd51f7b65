#include "support/MediaServerDouble.h"
#include "fakeservice/FakeMediaServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

// The status the double's validation path gives a token, as a client asks
// for it after a refused upgrade.
int validationStatus(const MediaServerDouble &media, const QString &token)
{
    QUrl url = media.url();
    url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/rtc/validate"));
    url.setQuery(QUrlQuery {{QStringLiteral("access_token"), token}});
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

// The fake service's tokens are what the media server double accepts, and
// one signed under another secret is not.
TEST(MediaServerDoubleTest, AcceptsTheFakeServicesTokensOnly)
{
    MediaServerDouble media;
    ASSERT_TRUE(media.start());
    EXPECT_EQ(media.url().host(), QStringLiteral("127.0.0.1"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const FakeMediaServer server {media.url(), media.apiKey(), media.apiSecret()};
    const FakeMediaServer impostor {media.url(), media.apiKey(), QStringLiteral("another-secret-another-secret-00")};
    const QString metadata = QStringLiteral("{\"creator\":true}");
    EXPECT_EQ(validationStatus(media, server.signToken("u-ada", "Ada", "r-1", metadata, now)), 200);
    EXPECT_EQ(validationStatus(media, impostor.signToken("u-ada", "Ada", "r-1", metadata, now)), 401);
    const QDateTime longAgo = now.addSecs(-FakeMediaServer::kTokenLifetimeSeconds - 120);
    EXPECT_EQ(validationStatus(media, server.signToken("u-ada", "Ada", "r-1", metadata, longAgo)), 401);

    const QJsonObject guest = media.control("/guest", {{"room", "r-1"}, {"name", "Robin"}, {"identity", "robin"}});
    EXPECT_EQ(guest.value("identity").toString(), QStringLiteral("robin"));
    const QJsonObject state = media.query("/state");
    EXPECT_EQ(state.value("rooms").toArray().first().toObject().value("name").toString(), QStringLiteral("r-1"));
}

namespace {

bool hasEnded(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return true;
    }
    // A zombie has ended too; only whoever adopted it has yet to reap it.
    const QByteArray line = status.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "Z";
}

// The death test's pipe to its parent stays this process's own: a double
// that inherited it would keep the parent waiting out the double's lifetime,
// whether the double outlives the crash or not.
void keepOwnFilesFromChildren()
{
    const QStringList open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : open) {
        const int descriptor = name.toInt();
        if (descriptor > STDERR_FILENO) {
            ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
        }
    }
}

} // namespace

// A test that crashes takes its double with it, rather than leaving it to
// hold the test's output open for the rest of the double's lifetime.
TEST(MediaServerDoubleTest, EndsWhenTheTestThatStartedItCrashes)
{
    // The crashing child runs this body afresh: the parent alone names the
    // file, and the child finds it in the environment it inherits.
    constexpr const char *kPidFileVariable = "PLENDIX_CRASHED_TEST_DOUBLE_PID_FILE";
    std::optional<QTemporaryDir> folder;
    if (!qEnvironmentVariableIsSet(kPidFileVariable)) {
        folder.emplace();
        ASSERT_TRUE(folder->isValid());
        qputenv(kPidFileVariable, folder->filePath(QStringLiteral("double.pid")).toLocal8Bit());
    }
    const QString pidFile = qEnvironmentVariable(kPidFileVariable);
    EXPECT_DEATH(
        {
            keepOwnFilesFromChildren();
            MediaServerDouble media;
            if (media.start()) {
                QFile file(pidFile);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write(QByteArray::number(media.processId()));
                }
            }
            std::abort();
        },
        "");
    qunsetenv(kPidFileVariable);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the crashing test never started its double";
    const pid_t pid = static_cast<pid_t>(file.readAll().toLongLong());
    ASSERT_GT(pid, 0);
    const bool ended = QTest::qWaitFor([pid] { return hasEnded(pid); }, 20'000);
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the double outlived the test that started it";
}
