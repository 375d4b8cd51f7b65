#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

// Every REST request of the client goes through this value: it joins a path
// to the API address, sends one attempt and hands back the body of a 2xx
// answer. Every other outcome is thrown as an APIError.
class APIClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

    APIClient(QUrl baseURL, QNetworkAccessManager *session,
              std::chrono::milliseconds timeout = kDefaultTimeout);

    const QUrl &baseURL() const { return m_baseURL; }
    QNetworkAccessManager *session() const { return m_session; }

    // method: "GET", "POST", …; path: relative to the API address, normally
    // starting with "/", possibly with a query; the caller encodes what it
    // inserts. A token, even an empty one, is sent as a bearer token.
    QCoro::Task<QByteArray> sendReturningData(QString method, QString path,
                                              std::optional<QJsonObject> body = std::nullopt,
                                              std::optional<QString> accessToken = std::nullopt) const;

    // The path joined to the base as a relative reference, the base's own
    // path kept whether or not it ends in "/". Nothing when they can't join.
    static std::optional<QUrl> url(const QString &path, const QUrl &baseURL);

    // Plain http (and ws) only to this machine: a token never crosses a
    // network in the clear.
    static bool isLoopbackHost(const QUrl &url);

private:
    QUrl m_baseURL;
    QPointer<QNetworkAccessManager> m_session;
    std::chrono::milliseconds m_timeout;
};
