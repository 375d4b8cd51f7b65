/*
 * Reduces server refusals and media failures to one Kind, from which name(), key() and message()
 * derive the identifier, the localization key and the text to show. serverMessage is the
 * exception: it has no key and shows the text it carries in m_text. The other kinds are built
 * without text and depend on the localization.
 */
#include "call/CallEndReason.h"

#include "foundation/Localization.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QHash>

// Must stay usable as an implicit conversion: ofMediaRefusal() and ofMediaFailure() return a bare
// Kind.
CallEndReason::CallEndReason(Kind kind)
    : CallEndReason(kind, QString())
{
}

CallEndReason::CallEndReason(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
{
}

// Starts as serverMessage with the fallback and switches only for a code in the table.
// "roomLocked" becomes Kind::roomLocked with its text cleared, so message() looks up
// "room.ended.roomLocked"; an unlisted code keeps the fallback.
CallEndReason::CallEndReason(const std::optional<QString> &refusalCode, const QString &fallback)
    : CallEndReason(Kind::serverMessage, fallback)
{
    static const QHash<QString, Kind> ownKinds {
        {QStringLiteral("roomLocked"), Kind::roomLocked},
        {QStringLiteral("roomEmpty"), Kind::roomEmpty},
        {QStringLiteral("notInRoom"), Kind::notInRoom},
        {QStringLiteral("roomNotLocked"), Kind::roomNotLocked},
    };
    // An absent code yields the end iterator too, so the one comparison below covers both no code
    // and an unlisted one.
    const auto found = refusalCode ? ownKinds.constFind(*refusalCode) : ownKinds.constEnd();
    if (found != ownKinds.constEnd()) {
        m_kind = *found;
        m_text.clear();
    }
}

CallEndReason CallEndReason::serverMessage(const QString &text)
{
    return CallEndReason(Kind::serverMessage, text);
}

CallEndReason CallEndReason::ofMediaRefusal(const std::optional<MediaDisconnectCause> &cause)
{
    // A refusal without a cause counts as joinFailure and so ends as couldNotJoin, like the causes
    // that have no kind of their own.
    switch (cause.value_or(MediaDisconnectCause::joinFailure)) {
    case MediaDisconnectCause::duplicateIdentity: return Kind::joinedElsewhere;
    case MediaDisconnectCause::participantRemoved: return Kind::removedFromRoom;
    case MediaDisconnectCause::roomDeleted: return Kind::roomClosed;
    case MediaDisconnectCause::notPermitted: return Kind::notPermitted;
    case MediaDisconnectCause::serverBusy: return Kind::serverBusy;
    case MediaDisconnectCause::serverShutdown:
    case MediaDisconnectCause::stateMismatch:
    case MediaDisconnectCause::joinFailure:
    case MediaDisconnectCause::connectionLost:
    case MediaDisconnectCause::other: break;
    }
    return Kind::couldNotJoin;
}

CallEndReason CallEndReason::ofMediaFailure(const MediaRoomError &failure)
{
    // Tested before the refusal, so a blocked network is reported as such whatever cause the
    // failure also carries.
    if (failure.kind() == MediaRoomError::Kind::blocked) {
        return Kind::networkBlocked;
    }
    return ofMediaRefusal(failure.refusal());
}

// These strings are also the last part of the localization keys built in key(), so changing one
// changes which text message() looks up.
QString CallEndReason::name() const
{
    switch (m_kind) {
    case Kind::serverMessage: return QStringLiteral("serverMessage");
    case Kind::joinedElsewhere: return QStringLiteral("joinedElsewhere");
    case Kind::removedFromRoom: return QStringLiteral("removedFromRoom");
    case Kind::roomClosed: return QStringLiteral("roomClosed");
    case Kind::notPermitted: return QStringLiteral("notPermitted");
    case Kind::roomLocked: return QStringLiteral("roomLocked");
    case Kind::roomLockedNoRetry: return QStringLiteral("roomLockedNoRetry");
    case Kind::roomEmpty: return QStringLiteral("roomEmpty");
    case Kind::notInRoom: return QStringLiteral("notInRoom");
    case Kind::roomNotLocked: return QStringLiteral("roomNotLocked");
    case Kind::knockDeclined: return QStringLiteral("knockDeclined");
    case Kind::serverBusy: return QStringLiteral("serverBusy");
    case Kind::networkBlocked: return QStringLiteral("networkBlocked");
    case Kind::couldNotJoin: break;
    }
    return QStringLiteral("couldNotJoin");
}

std::optional<QString> CallEndReason::key() const
{
    if (m_kind == Kind::serverMessage) {
        return std::nullopt;
    }
    return QStringLiteral("room.ended.") + name();
}

QString CallEndReason::message(const Localization &localization) const
{
    const std::optional<QString> lookup = key();
    return lookup ? localization.text(*lookup) : m_text;
}

QString CallEndReason::description() const
{
    if (m_kind == Kind::serverMessage) {
        // The carried text is put in quotes, so "Full" reads as serverMessage("Full"), while the
        // other kinds give just their name.
        return QStringLiteral("serverMessage(\"%1\")").arg(m_text);
    }
    return name();
}
