#pragma once

#include <QByteArray>
#include <QString>

// A block of bytes one participant sent to everyone else in the call.
struct MediaDataMessage
{
    QByteArray payload {};
    QString topic {}; // empty when the sender gave none
    QString senderIdentity {}; // empty when the server cannot name the sender
    // Reliable messages arrive in order and are resent when lost; lossy ones
    // may be dropped and are never repeated.
    bool reliable = false;

    bool operator==(const MediaDataMessage &) const = default;
};
