#pragma once

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"

#include <QCoroTask>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>

// One person in a benchmarked call: a LiveKit room on its own test camera
// and tone, counting the video frames it receives from the others as they
// reach the track views draw from, and noting when each was decoded.
class CallParty : public QObject
{
    Q_OBJECT

public:
    // speakerLine: a GStreamer sink for what this party plays (the test
    // speaker's silent sink when empty). toneHertz: the pitch of the test
    // microphone's tone; people in one call want different ones, or each
    // echo canceller takes the other's tone for the echo of its own.
    // microphoneLine: a GStreamer source for the microphone instead of the
    // tone. options: the room's.
    explicit CallParty(const QString &speakerLine = {}, int toneHertz = 440, const QString &microphoneLine = {},
                       MediaRoomOptions options = {});

    QCoro::Task<> join(QString url, QString token, QSize cameraSize);

    int framesReceived() const { return m_framesReceived; }
    // The wall-clock time (milliseconds since the epoch) of every frame
    // received, taken on the thread that decoded it.
    QList<qint64> frameTimes() const;
    // The width of every frame received, with its time as above.
    QList<QPair<qint64, int>> frameWidths() const;
    LiveKitMediaRoom &room() { return m_room; }
    LocalMedia &media() { return m_media; }

signals:
    void frameReceived();

private:
    void watch(const QString &sid);

    // Written by decoding threads until the room below has stopped them.
    mutable QMutex m_frameTimesMutex;
    QList<qint64> m_frameTimes;
    QList<QPair<qint64, int>> m_frameWidths;
    ListedDeviceSource m_system;
    TestDeviceSource m_devices {m_system, TestDeviceSource::Offer::always};
    LocalMedia m_media {m_devices};
    LiveKitMediaRoom m_room;
    int m_framesReceived = 0;
};
