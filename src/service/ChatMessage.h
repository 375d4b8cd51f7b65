#pragma once

#include "JsonReader.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One in-call chat message, identified by its id.
struct ChatMessage
{
    QString id;
    QString authorIdentity;
    QString body;
    QDateTime createdAt;
    std::optional<QString> authorName;
    std::optional<QString> avatarKey;

    bool operator==(const ChatMessage &) const = default;

    // The service's record of a chat message, as REST answers and the
    // presence channel carry it.
    struct Wire
    {
        struct Author
        {
            QString id;
            std::optional<QString> name;
            std::optional<QString> avatarUrl;

            bool operator==(const Author &) const = default;
            static Author fromJson(const JsonReader &reader);
        };

        QString id;
        QString roomId;
        std::optional<QString> userId;
        QString authorIdentity;
        QString body;
        QDateTime createdAt;
        std::optional<Author> author;
        std::optional<QString> guestName;

        bool operator==(const Wire &) const = default;
        static Wire fromJson(const JsonReader &reader);
        ChatMessage message() const;
    };
};
