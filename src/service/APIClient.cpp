#include "service/APIClient.h"

#include "service/APIError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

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
    case QNetworkReply::HostNotFoundError: return TransportFailure::unreachable;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return TransportFailure::offline;
    case QNetworkReply::TimeoutError: return TransportFailure::timedOut;
    case QNetworkReply::SslHandshakeFailedError: return TransportFailure::insecure;
    default: return TransportFailure::other;
    }
}

QNetworkRequest networkRequest(const Request &request)
{
    QNetworkRequest networkRequest(request.url);
    // The bearer token must never follow a redirect to another origin.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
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

// Resumes the awaiting coroutine when the reply finishes or when it is
// deleted unfinished, as happens to every reply of a session that goes away
// mid-request; awaiting the reply alone would then never resume. The deletion
// is handed on through the event loop, so the request does not go on inside
// the session's destructor. QCoro copies awaiters, so this one holds only
// pointers: the context, owned by the awaiting frame, takes the connections
// with it when the frame goes.
struct ReplyEnd
{
    QPointer<QNetworkReply> reply;
    QObject *context;

    bool await_ready() const { return !reply || reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> awaiting) const
    {
        const auto resumed = std::make_shared<bool>(false);
        const auto resume = [resumed, awaiting] {
            if (!std::exchange(*resumed, true)) {
                awaiting.resume();
            }
        };
        QObject::connect(reply, &QNetworkReply::finished, context, resume);
        QObject::connect(reply, &QObject::destroyed, context, resume, Qt::QueuedConnection);
    }

    void await_resume() const { }
};

// A failure below HTTP that arrived after the status line: the connection
// broke while the body came in. Errors Qt derives from the status itself lie
// between these ranges.
bool brokeAfterStatus(QNetworkReply::NetworkError error)
{
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

// Qt may finish a reply whose connection closed mid-body with the status's
// own error instead of the broken connection's, depending on which thread
// notices first; the declared length settles it. A compressed body is
// measured after decompression, so its length says nothing.
bool isCutShort(const QNetworkReply &reply, const QByteArray &body)
{
    const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
    return declared.isValid() && !reply.hasRawHeader("Content-Encoding") && body.size() < declared.toLongLong();
}

QCoro::Task<QByteArray> perform(QPointer<QNetworkAccessManager> session, std::chrono::milliseconds timeout,
                                Request request)
{
    if (!session) {
        throw TransportError(TransportFailure::other, QStringLiteral("the HTTP session is gone"));
    }
    // A QPointer: the session deletes its replies when it goes first.
    const QPointer<QNetworkReply> reply = start(*session, request);
    const auto release = qScopeGuard([reply] {
        if (reply) {
            reply->deleteLater();
        }
    });
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(timeout);

    QObject waiting;
    const ReplyEnd end {reply, &waiting};
    co_await end;
    deadline.stop();

    if (timedOut) {
        throw TransportError(TransportFailure::timedOut, {});
    }
    if (!reply) {
        throw TransportError(TransportFailure::other, QStringLiteral("the HTTP session is gone"));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (!status.isValid()) {
        if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::NoError) {
            throw APIError(0, QStringLiteral("Not an HTTP response"));
        }
        throw TransportError(failureOf(error), reply->errorString());
    }
    if (brokeAfterStatus(error)) {
        throw TransportError(failureOf(error), reply->errorString());
    }
    const int code = status.toInt();
    const QByteArray bytes = reply->readAll();
    if (isCutShort(*reply, bytes)) {
        throw TransportError(TransportFailure::offline,
                             QStringLiteral("the connection closed before the answer ended"));
    }
    if (code < 200 || code > 299) {
        throw APIError::decode(code, bytes);
    }
    co_return bytes;
}

} // namespace

TransportError::TransportError(TransportFailure failure, QString description)
    : m_failure(failure)
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

APIClient::APIClient(QUrl baseURL, QNetworkAccessManager *session, std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL))
    , m_session(session)
    , m_timeout(timeout)
{
}

QNetworkAccessManager *APIClient::session() const
{
    return m_session;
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

// Both run their checks before the first suspension, so they may read the
// client's members even when the client is a temporary of the caller's.
QCoro::Task<QByteArray> APIClient::exchange(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                            std::optional<QString> accessToken) const
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !isLoopbackHost(url)) {
        throw TransportError(TransportFailure::insecure, {});
    }
    // Named locals, not temporaries, in the awaited call: g++ 12 destroys some
    // temporaries of a co_await operand twice.
    Request request {std::move(url), std::move(method), std::move(body), std::move(accessToken)};
    QCoro::Task<QByteArray> sending = perform(m_session, m_timeout, std::move(request));
    co_return co_await std::move(sending);
}

QCoro::Task<QByteArray> APIClient::sendReturningData(QString method, QString path, std::optional<QJsonObject> body,
                                                     std::optional<QString> accessToken) const
{
    const auto joined = url(path, m_baseURL);
    const QString scheme = joined ? joined->scheme().toLower() : QString();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw APIError(0, QStringLiteral("Malformed path: ") + path);
    }
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    const QUrl baseURL = m_baseURL;
    QCoro::Task<QByteArray> sending = exchange(*joined, method.toUtf8(), std::move(bytes), std::move(accessToken));
    try {
        co_return co_await std::move(sending);
    } catch (const TransportError &error) {
        throw APIError::transport(error.failure(), error.description(), baseURL);
    }
}
