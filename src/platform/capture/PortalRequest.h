#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

// One request of the desktop portal: the portal answers a method call at
// once with the path of a request object, and later, once the user or the
// desktop decided, with a Response signal on that path. The signal can come
// before the call's own reply, so the answer is listened for before the call
// is made and kept until it is read.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    // How the portal ended a request.
    enum class Outcome : uint { granted = 0, cancelled = 1, failed = 2 };

    struct Answer
    {
        Outcome outcome = Outcome::failed;
        QVariantMap results {};
    };

    static inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

    // Listens on the path the portal gives a request made with this token.
    // Lives as long as its answer is awaited, so it has no parent.
    PortalRequest(QDBusConnection bus, const QString &token);

    // The portal's own path for the request, from the method's reply. Older
    // portals chose it themselves.
    void follow(const QString &path);
    const QString &path() const { return m_path; }
    // The request also ends, failed, when the desktop closes this session.
    void endWithSession(const QString &session);

    // The answer, at once when it already came. A portal that leaves the bus
    // before answering counts as a failure.
    QCoro::Task<Answer> answer();

    // The path of the handle the portal gives a request or session made
    // with this token by this connection.
    static QString handlePath(const QDBusConnection &bus, const QString &kind, const QString &token);

signals:
    void answered();

private slots:
    void onResponse(uint response, const QVariantMap &results);
    void onSessionClosed();

private:
    void listen(const QString &path);
    void settle(Answer answer);

    QDBusConnection m_bus;
    QString m_path;
    QDBusServiceWatcher m_portalWatcher;
    std::optional<Answer> m_answer;
};
