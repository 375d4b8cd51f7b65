#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

enum class MediaDisconnectCause;

// Why the media room could not do what it was asked: connect, open a device,
// publish or subscribe.
class MediaRoomError : public std::exception
{
public:
    explicit MediaRoomError(QString message, std::optional<MediaDisconnectCause> refusal = std::nullopt);

    const QString &message() const { return m_message; }
    // Why the media server turned a join away, where it said so.
    const std::optional<MediaDisconnectCause> &refusal() const { return m_refusal; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<MediaDisconnectCause> m_refusal;
    QByteArray m_what;
};
