#pragma once

#include "platform/capture/CaptureSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <optional>

// The desktop portal's screen cast over D-Bus: a session is created, the
// user chooses a screen or a window in the desktop's own picker, and the
// portal hands out a PipeWire connection on which the chosen content is a
// stream node. The portal may close a session at any time (the user ended
// the cast from the desktop's indicator); that is told as sessionClosed.
class ScreenCastPortal : public QObject
{
    Q_OBJECT

public:
    // What the user chose, in a live session.
    struct Selection
    {
        QString session {};
        quint32 node = 0;
        CaptureTarget::Kind kind = CaptureTarget::Kind::screen;
        // In the desktop's logical pixels; empty when the portal did not say.
        QSize size {};

        bool operator==(const Selection &) const = default;
    };

    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
    static inline const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

    explicit ScreenCastPortal(QDBusConnection bus, QObject *parent = nullptr);
    ~ScreenCastPortal() override;

    // Whether a portal with screen casting answers on the bus.
    static QCoro::Task<bool> isAvailable(QPointer<ScreenCastPortal> portal);
    // The user's choice; none when the user cancelled. Throws CaptureError
    // when the portal refuses, fails or goes away.
    static QCoro::Task<std::optional<Selection>> select(QPointer<ScreenCastPortal> portal);
    // The PipeWire connection that carries the session's stream. Throws
    // CaptureError.
    static QCoro::Task<QDBusUnixFileDescriptor> openPipeWireRemote(QPointer<ScreenCastPortal> portal, QString session);
    // Ends a session of ours; one already closed is left alone.
    void closeSession(const QString &session);
    bool isSessionOpen(const QString &session) const { return m_openSessions.contains(session); }

signals:
    // The portal ended a session of ours.
    void sessionClosed(const QString &session);

private slots:
    void onSessionClosed(const QDBusMessage &message);

private:
    // Sources, then the picker, in an open session.
    static QCoro::Task<std::optional<Selection>> choose(QPointer<ScreenCastPortal> portal, QString session);
    QString nextToken();
    void watchSession(const QString &session);
    void forgetSession(const QString &session);

    QDBusConnection m_bus;
    QSet<QString> m_openSessions;
    // Read with the portal's version; none until then.
    std::optional<quint32> m_cursorModes;
    int m_tokenCounter = 0;
};
