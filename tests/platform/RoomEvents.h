#pragma once

#include "support/LoopbackMediaHub.h"
#include "support/LoopbackMediaRoom.h"

#include <QObject>
#include <QStringList>

#include <memory>

// Every signal of one media room as a line of text, in the order they
// arrived, so a test compares whole sequences.
class RoomEvents : public QObject
{
public:
    explicit RoomEvents(MediaRoom &room);

    // The lines since the last take, after every event on its way arrived.
    QStringList take();

private:
    void add(const QString &line) { m_lines.append(line); }

    QStringList m_lines;
};

// Runs the event loop until everything posted so far has been delivered.
void deliverEvents();

QString nameOf(MediaConnectionState state);
QString nameOf(MediaConnectionQuality quality);

// A call on one hub, with rooms that join it as named participants.
class LoopbackCall
{
public:
    static inline const QString kRoomId = QStringLiteral("R1");

    LoopbackMediaHub hub;

    QString address() const { return LoopbackMediaHub::address(kRoomId); }
    std::unique_ptr<LoopbackMediaRoom> join(const QString &identity, const QString &name = {});
};
