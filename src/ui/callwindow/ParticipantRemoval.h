#pragma once

#include "call/CallSession.h"
#include "call/ParticipantMenuModel.h"
#include "service/APIError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// The confirmation that takes another participant out of the room. It shows
// while the call engine holds a pending removal; Remove asks the service,
// Cancel and closing only drop the pending removal. A refusal is explained by
// its code, never by the service's own wording.
class ParticipantRemoval : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY participantChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY participantChanged)
    Q_PROPERTY(bool isRemoving READ isRemoving NOTIFY isRemovingChanged)
    // The localisation key of the last failure's explanation; empty without
    // one.
    Q_PROPERTY(QString failureKey READ failureKey NOTIFY failureChanged)

public:
    explicit ParticipantRemoval(QObject *parent = nullptr);

    static std::optional<QString> messageKey(const std::optional<APIError> &error);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    bool isShown() const { return m_participant.has_value(); }
    QString displayName() const { return m_participant ? m_participant->displayName : QString(); }
    bool isRemoving() const { return m_isRemoving; }
    const std::optional<APIError> &failure() const { return m_failure; }
    QString failureKey() const { return messageKey(m_failure).value_or(QString()); }

    // Does nothing while a request runs.
    Q_INVOKABLE void remove();
    // Closes the confirmation, also while a request runs; the request goes
    // on.
    Q_INVOKABLE void close();

signals:
    void sessionChanged();
    void participantChanged();
    void isRemovingChanged();
    void failureChanged();

private:
    static QCoro::Task<> removing(QPointer<ParticipantRemoval> self, QPointer<CallSession> session,
                                  ParticipantMenuModel participant, quint64 generation);
    // A confirmation shown anew starts afresh, and what an earlier one still
    // had running no longer touches it.
    void follow();
    void setRemoving(bool isRemoving);
    void setFailure(const std::optional<APIError> &failure);

    QPointer<CallSession> m_session;
    QMetaObject::Connection m_pendingConnection;
    std::optional<ParticipantMenuModel> m_participant;
    quint64 m_generation = 0;
    bool m_isRemoving = false;
    std::optional<APIError> m_failure;
};
