#include "support/MediaServerDouble.h"
#include "fakeservice/FakeMediaServer.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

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
    ASSERT_TRUE(media.start()) << media.log().toStdString();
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
