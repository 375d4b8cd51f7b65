#pragma once

#include "call/CallEndReason.h"

#include <QObject>
#include <QString>

#include <optional>

// Where the call engine stands. Knocking carries the room knocked on and
// whether the last knock reached anybody inside; failed carries its reason.
class CallState
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString roomId READ roomId CONSTANT)
    Q_PROPERTY(bool isReachingAnyone READ isReachingAnyone CONSTANT)
    Q_PROPERTY(bool isInCall READ isInCall CONSTANT)

public:
    enum class Kind { idle, connecting, connected, reconnecting, knocking, failed };
    Q_ENUM(Kind)

    CallState(Kind kind = Kind::idle);
    static CallState knocking(const QString &roomId, bool isReachingAnyone);
    static CallState failed(const CallEndReason &reason);

    Kind kind() const { return m_kind; }
    const QString &roomId() const { return m_roomId; }
    bool isReachingAnyone() const { return m_isReachingAnyone; }
    const std::optional<CallEndReason> &reason() const { return m_reason; }

    // Connecting, connected or reconnecting.
    bool isInCall() const;
    // The case name with its payload, for log lines.
    QString description() const;

    bool operator==(const CallState &) const = default;

private:
    Kind m_kind;
    QString m_roomId;
    bool m_isReachingAnyone = false;
    std::optional<CallEndReason> m_reason;
};
