#pragma once

#include "workspace/PresenceStore.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// The envelope of every frame on the presence channel: a JSON object with
// the event's name in "event" and its payload in "data".
struct PresenceFrame
{
    QString event;
    // The payload as parsed: an object or an array; anything else the
    // service sends in its place reads as {}. Handed on as it stands, since a
    // snapshot of a large workspace costs as much to write out and read again
    // as it did to parse. A "presence" frame's payload is let go once its
    // snapshot is read, so that its thousands of members are freed by
    // whoever read them.
    QJsonValue data;
    // A "presence" frame's snapshot, when its payload reads as one.
    std::optional<PresenceStore::Snapshot> snapshot;

    bool operator==(const PresenceFrame &) const = default;

    // A frame from the service, or nothing when the bytes are not a JSON
    // object with a text "event".
    static std::optional<PresenceFrame> read(const QByteArray &bytes);
    // The text of a frame's "event" member, found without reading its
    // payload, so that a frame that has become moot costs next to nothing.
    // Nothing when the frame is not an object whose members' names and event
    // are plain texts (no escapes); of several "event" members, the last, as
    // read() takes it. Whether the rest reads is not checked.
    static std::optional<QStringView> eventName(QStringView text);
    // The frame of an event whose payload is parsed already.
    static PresenceFrame of(const QString &event, const QJsonValue &data);

    // A client frame; the client's payloads are always flat maps of texts.
    static QString write(const QString &event, const QMap<QString, QString> &payload);
};
