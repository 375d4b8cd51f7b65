#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

enum class MediaDisconnectCause;

// Why the media room could not do what it was asked: connect, open a device,
// publish or subscribe. Callers decide by its kind and refusal; the message
// is for people and the log.
class MediaRoomError : public std::exception
{
public:
    enum class Kind {
        signalling, // the signalling socket did not open, closed, or carried something unreadable
        transport, // the media connections to the server did not come up, or are not there to carry this
        blocked, // the signalling reached the server, but no way for media did: the network lets no call through
        timeout, // the server did not answer in time
        refused, // the server turned the join or the resume away
        cancelled, // the call was left, the device turned off or the room gone while it ran
        device, // this computer's camera, microphone or speaker could not be opened
        invalid, // asked of a room not in that state, or with something it cannot take
        internal, // the media engine cannot run or build what it needs
    };

    MediaRoomError(Kind kind, QString message, std::optional<MediaDisconnectCause> refusal = std::nullopt);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // Why the media server turned a join away, where it said so; a join
    // that failed otherwise says it failed.
    const std::optional<MediaDisconnectCause> &refusal() const { return m_refusal; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    std::optional<MediaDisconnectCause> m_refusal;
    QByteArray m_what;
};
