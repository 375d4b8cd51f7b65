#pragma once

#include "foundation/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// One in-call chat message, identified by its id: the chat log merges the
// copies that arrive by several roads by it.
struct ChatMessage
{
    QString id;
    QString authorIdentity;
    QString body;
    QDateTime createdAt;
    std::optional<QString> authorName;
    std::optional<QString> avatarKey;

    // The service's record of a chat message, as the chat endpoints answer
    // and the presence channel carries it.
    struct Wire
    {
        struct Author
        {
            QString id;
            std::optional<QString> name;
            std::optional<QString> avatarUrl;

            static Author fromJson(const JsonReader &json);
            bool operator==(const Author &) const = default;
        };

        QString id;
        QString roomId;
        std::optional<QString> userId;
        QString authorIdentity;
        QString body;
        QDateTime createdAt;
        std::optional<Author> author;
        std::optional<QString> guestName;

        static Wire fromJson(const JsonReader &json);
        // A named author wins over the guest name an instant-room guest gave.
        ChatMessage message() const;

        bool operator==(const Wire &) const = default;
    };

    // The message as it travels between participants on the call's "chat"
    // topic. It names no author: the receiver takes the sender the media
    // server reports, so nobody can speak for someone else.
    struct Payload
    {
        QString type;
        QString id;
        QString body;
        QDateTime createdAt;

        static Payload fromJson(const JsonReader &json);
    };

    // Compact JSON of the channel form; empty when it cannot be written.
    QByteArray encodedForChannel() const;
    // The channel form read back, by the sender's identity; none when it is
    // not a chat message with a body.
    static std::optional<ChatMessage> decode(const QByteArray &bytes, const QString &senderIdentity);

    bool operator==(const ChatMessage &) const = default;
};
