/*
 * Builds the call engine's state values and puts them into words. The constructor sets a kind
 * alone, while knocking() and failed() also fill in the data that belongs to theirs, which
 * description() then reads back.
 */
#include "call/CallState.h"

CallState::CallState(Kind kind)
    : m_kind(kind)
{
}

CallState CallState::knocking(const QString &roomId, bool isReachingAnyone)
{
    CallState state(Kind::knocking);
    state.m_roomId = roomId;
    state.m_isReachingAnyone = isReachingAnyone;
    return state;
}

CallState CallState::failed(const CallEndReason &reason)
{
    CallState state(Kind::failed);
    state.m_reason = reason;
    return state;
}

bool CallState::isInCall() const
{
    return m_kind == Kind::connecting || m_kind == Kind::connected || m_kind == Kind::reconnecting;
}

QString CallState::description() const
{
    switch (m_kind) {
    case Kind::idle: return QStringLiteral("idle");
    case Kind::connecting: return QStringLiteral("connecting");
    case Kind::connected: return QStringLiteral("connected");
    case Kind::reconnecting: return QStringLiteral("reconnecting");
    case Kind::knocking:
        return QStringLiteral("knocking(roomId: %1, isReachingAnyone: %2)")
            .arg(m_roomId, m_isReachingAnyone ? QStringLiteral("true") : QStringLiteral("false"));
    case Kind::failed: break;
    }
    // Reached for failed, whose case leaves the switch. The reason is read without a test, so a
    // failed state has to be made with failed(), not from the kind alone.
    return QStringLiteral("failed(%1)").arg(m_reason->description());
}
