/*
 * Waits for the answer to one portal request, delivered as a D-Bus signal on the request's object
 * path. Listening begins in the constructor, on a path worked out beforehand, so the portal call
 * should come after it or a quick answer could be missed. A response, a closed session or a
 * vanished portal service all end in settle().
 */
#include "platform/capture/PortalRequest.h"

#include <QCoroSignal>

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

PortalRequest::PortalRequest(QDBusConnection bus, const QString &token)
    : m_bus(std::move(bus))
    , m_portalWatcher(kPortalService, m_bus, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_portalWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { settle(Answer {.outcome = Outcome::failed}); });
    listen(handlePath(m_bus, QStringLiteral("request"), token));
}

QString PortalRequest::handlePath(const QDBusConnection &bus, const QString &kind, const QString &token)
{
    // The caller's unique name without its colon, dots made underscores.
    QString sender = bus.baseService().mid(1);
    // A caller named ":1.42" gives the sender part "1_42".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

void PortalRequest::follow(const QString &path)
{
    // Moves the subscription only when the path differs and the answer is still open.
    if (path != m_path && !m_answer) {
        m_bus.disconnect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
        listen(path);
    }
}

void PortalRequest::listen(const QString &path)
{
    m_path = path;
    m_bus.connect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::endWithSession(const QString &session)
{
    m_bus.connect(kPortalService, session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"),
                  this, SLOT(onSessionClosed()));
}

void PortalRequest::onSessionClosed()
{
    settle(Answer {.outcome = Outcome::failed});
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    // A code beyond the known outcomes counts as failed.
    const auto outcome = response <= uint(Outcome::failed) ? Outcome(response) : Outcome::failed;
    settle(Answer {.outcome = outcome, .results = results});
}

void PortalRequest::settle(Answer answer)
{
    // The first outcome stands, so a session closed after the response changes nothing.
    if (m_answer) {
        return;
    }
    m_answer = std::move(answer);
    emit answered();
}

QCoro::Task<PortalRequest::Answer> PortalRequest::answer()
{
    // An answer already in is returned directly, as its signal will not come again.
    if (!m_answer) {
        co_await qCoro(this, &PortalRequest::answered);
    }
    Answer answer = *m_answer;
    co_return answer;
}
