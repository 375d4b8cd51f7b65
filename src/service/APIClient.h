#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;
enum class TransportFailure;

// The service could not be reached at all. sendReturningData words it as an
// APIError naming the base address; callers of exchange() decide themselves.
class TransportError : public std::exception
{
public:
    TransportError(TransportFailure failure, QString description);

    TransportFailure failure() const { return m_failure; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    TransportFailure m_failure;
    QString m_description;
    QByteArray m_what;
};

// Every REST request of the client goes through this value: it joins a path
// to the API address, sends one attempt and hands back the body of a 2xx
// answer. Every other outcome is thrown as an APIError.
class APIClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout {60'000};

    APIClient(QUrl baseURL, QNetworkAccessManager *session, std::chrono::milliseconds timeout = kDefaultTimeout);

    const QUrl &baseURL() const { return m_baseURL; }
    QNetworkAccessManager *session() const;

    // method: "GET", "POST", …; path: relative to the API address, normally
    // starting with "/", possibly with a query; the caller encodes what it
    // inserts. A token, even an empty one, is sent as a bearer token.
    QCoro::Task<QByteArray> sendReturningData(QString method, QString path,
                                              std::optional<QJsonObject> body = std::nullopt,
                                              std::optional<QString> accessToken = std::nullopt) const;

    // One attempt at an already built address, with the client's headers,
    // time-out and transport rules. Throws TransportError when nothing was
    // reached, APIError for an answer outside 2xx or one that is not HTTP.
    QCoro::Task<QByteArray> exchange(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                     std::optional<QString> accessToken) const;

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
