#include "APIClient.h"

#include "APIError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>

namespace {

struct Request
{
    QUrl url;
    QByteArray method;
    std::optional<QByteArray> body;
    std::optional<QString> accessToken;
};

TransportFailure failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return TransportFailure::Unreachable;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return TransportFailure::Offline;
    case QNetworkReply::TimeoutError:
        return TransportFailure::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportFailure::Insecure;
    default:
        return TransportFailure::Other;
    }
}

QNetworkRequest networkRequest(const Request &request)
{
    QNetworkRequest networkRequest(request.url);
    // The bearer token must never follow a redirect to another origin.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setRawHeader("Accept", "application/json");
    if (request.accessToken) {
        networkRequest.setRawHeader("Authorization", "Bearer " + request.accessToken->toUtf8());
    }
    if (request.body) {
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    return networkRequest;
}

QNetworkReply *start(QNetworkAccessManager &session, const Request &request)
{
    if (request.body) {
        return session.sendCustomRequest(networkRequest(request), request.method, *request.body);
    }
    return session.sendCustomRequest(networkRequest(request), request.method);
}

QCoro::Task<QByteArray> perform(QPointer<QNetworkAccessManager> session, QUrl baseURL,
                                std::chrono::milliseconds timeout, Request request)
{
    if (!session) {
        throw APIError::transport(baseURL);
    }
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(start(*session, request));
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&timedOut, replyPointer = reply.get()] {
        timedOut = true;
        replyPointer->abort();
    });
    deadline.start(timeout);

    co_await reply.get();
    deadline.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        throw APIError::transport(TransportFailure::TimedOut, {}, baseURL);
    }
    if (!status.isValid()) {
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::NoError) {
            throw APIError(0, QStringLiteral("Not an HTTP response"));
        }
        throw APIError::transport(failureOf(error), reply->errorString(), baseURL);
    }
    const int code = status.toInt();
    const QByteArray bytes = reply->readAll();
    if (code < 200 || code > 299) {
        throw APIError::decode(code, bytes);
    }
    co_return bytes;
}

} // namespace

APIClient::APIClient(QUrl baseURL, QNetworkAccessManager *session, std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL))
    , m_session(session)
    , m_timeout(timeout)
{
}

std::optional<QUrl> APIClient::url(const QString &path, const QUrl &baseURL)
{
    QUrl base = baseURL;
    const QString baseText = baseURL.toString(QUrl::FullyEncoded);
    if (!baseText.endsWith(QLatin1Char('/'))) {
        base = QUrl(baseText + QLatin1Char('/'), QUrl::StrictMode);
        if (!base.isValid()) {
            return std::nullopt;
        }
    }
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    const QUrl reference(relative, QUrl::StrictMode);
    if (!reference.isValid()) {
        return std::nullopt;
    }
    return base.resolved(reference);
}

bool APIClient::isLoopbackHost(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return QHostAddress(host).isLoopback();
}

// Runs before the first suspension, so it may read the client's members even
// when the client is a temporary of the caller's.
QCoro::Task<QByteArray> APIClient::sendReturningData(QString method, QString path, std::optional<QJsonObject> body,
                                                     std::optional<QString> accessToken) const
{
    const auto joined = url(path, m_baseURL);
    const QString scheme = joined ? joined->scheme().toLower() : QString();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw APIError(0, QStringLiteral("Malformed path: ") + path);
    }
    if (scheme == QLatin1String("http") && !isLoopbackHost(*joined)) {
        throw APIError::transport(TransportFailure::Insecure, {}, m_baseURL);
    }
    Request request{*joined, method.toUtf8(), std::nullopt, std::move(accessToken)};
    if (body) {
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    co_return co_await perform(m_session, m_baseURL, m_timeout, std::move(request));
}
