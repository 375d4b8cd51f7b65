#include "MediaRoom.h"

QString describe(MediaDisconnectCause cause)
{
    switch (cause) {
    case MediaDisconnectCause::DuplicateIdentity:
        return QStringLiteral("another connection joined with the same identity");
    case MediaDisconnectCause::ServerShutdown: return QStringLiteral("the server is shutting down");
    case MediaDisconnectCause::ParticipantRemoved: return QStringLiteral("removed from the room");
    case MediaDisconnectCause::RoomDeleted: return QStringLiteral("the room was deleted");
    case MediaDisconnectCause::StateMismatch: return QStringLiteral("the client's state did not match the server's");
    case MediaDisconnectCause::JoinFailure: return QStringLiteral("the join failed");
    case MediaDisconnectCause::NotPermitted: return QStringLiteral("not permitted");
    case MediaDisconnectCause::ConnectionLost: return QStringLiteral("the connection was lost");
    case MediaDisconnectCause::Other: break;
    }
    return QStringLiteral("unknown cause");
}
