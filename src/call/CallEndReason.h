#pragma once

#include <QString>

#include <optional>

class Localization;
class MediaRoomError;
enum class MediaDisconnectCause;

// Why a call ended or never started. The interface shows message() until the
// user acknowledges the ending.
class CallEndReason
{
public:
    enum class Kind {
        serverMessage, // the service refused with a text of its own
        joinedElsewhere,
        removedFromRoom,
        roomClosed,
        notPermitted,
        roomLocked,
        roomLockedNoRetry, // locked, and no room id to knock on
        roomEmpty,
        notInRoom,
        roomNotLocked,
        knockDeclined,
        serverBusy, // the media server had no room for the call now
        networkBlocked, // the media server was reached, but this network let no call's media through
        couldNotJoin, // a failure that is no refusal of the service
    };

    // Kind::serverMessage wants a text: use serverMessage() for it.
    CallEndReason(Kind kind);
    // The service's refusal: the codes with a kind of their own map to it,
    // every other code (or none) to the service's own message.
    CallEndReason(const std::optional<QString> &refusalCode, const QString &fallback);
    static CallEndReason serverMessage(const QString &text);
    // The media server's refusal of a join: the causes the user can act on
    // have their own kind, every other one (or none) is couldNotJoin.
    static CallEndReason ofMediaRefusal(const std::optional<MediaDisconnectCause> &cause);
    // A failed connect of the media room: a network that lets no call
    // through says so, anything else is taken as ofMediaRefusal takes its
    // refusal.
    static CallEndReason ofMediaFailure(const MediaRoomError &failure);

    Kind kind() const { return m_kind; }
    // The case name, as keys and log lines spell it.
    QString name() const;
    // "room.ended." and the case name; none for a server message.
    std::optional<QString> key() const;
    // A server message as the service worded it, any other kind looked up.
    QString message(const Localization &localization) const;
    // The case name, with the service's text for a server message.
    QString description() const;

    bool operator==(const CallEndReason &) const = default;

private:
    CallEndReason(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
};
