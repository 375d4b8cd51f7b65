#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

// Where the fake's grants send the client for a call, and the API key and
// secret that media server checks tokens with. Without one, grants name the
// in-process loopback media room.
struct FakeMediaServer
{
    QUrl url;
    QString apiKey;
    QString apiSecret;

    // How long a signed token stays valid; LiveKit's own minter defaults to
    // six hours.
    static constexpr qint64 kTokenLifetimeSeconds = 6 * 60 * 60;

    // A LiveKit access token: an HS256 JWT issued under the API key, for the
    // identity, with a video grant to join this one room and publish,
    // subscribe and send data there.
    QString signToken(const QString &identity, const QString &name, const QString &roomId, const QString &metadata,
                      const QDateTime &now) const;
};
