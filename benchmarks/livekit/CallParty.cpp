/*
 * Sets up one party's devices and room, joins it to a call and records the video that arrives.
 * Each subscribed video track goes through watch, which listens to the same signal twice: once to
 * count frames on this object's thread, once to note time and width on the emitting thread.
 */
#include "CallParty.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QDateTime>

CallParty::CallParty(const QString &speakerLine, int toneHertz, const QString &microphoneLine, MediaRoomOptions options)
    : m_room(&m_media, std::move(options))
{
    m_media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
    m_media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
    m_media.replaceSourceForTests(
        TestDeviceSource::kMicrophoneId,
        microphoneLine.isEmpty()
            ? QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.3").arg(toneHertz)
            : microphoneLine);
    if (!speakerLine.isEmpty()) {
        m_media.replaceSourceForTests(TestDeviceSource::kSpeakerId, speakerLine);
    }
    // A track received again comes as a new object under the same sid.
    connect(&m_room, &MediaRoom::trackSubscribed, this, [this](const QString &, const QString &sid) { watch(sid); });
}

// The arguments are taken by value because the coroutine suspends, and the caller's strings may be
// gone when it resumes.
QCoro::Task<> CallParty::join(QString url, QString token, QSize cameraSize)
{
    co_await m_room.connectToRoom(url, token);
    co_await m_room.local().setMicrophoneEnabled(true);
    const MediaCameraCapture capture {.dimensions = cameraSize, .frameRate = 30};
    co_await m_room.local().setCameraEnabled(true, capture);
}

void CallParty::watch(const QString &sid)
{
    const QPointer<MediaVideoTrack> track = m_room.videoTrack(sid);
    if (!track) {
        return;
    }
    connect(track, &MediaVideoTrack::frameRendered, this, [this] {
        ++m_framesReceived;
        emit frameReceived();
    });
    // The direct connection runs on the thread that emits, so the time holds no event loop delay.
    // That is why the lists need the mutex, while m_framesReceived, changed only in the slot
    // above, does not.
    connect(
        track, &MediaVideoTrack::frameRendered, this,
        [this](const QImage &frame) {
            const QMutexLocker locker(&m_frameTimesMutex);
            const qint64 at = QDateTime::currentMSecsSinceEpoch();
            m_frameTimes.append(at);
            m_frameWidths.append({at, frame.width()});
        },
        Qt::DirectConnection);
}

QList<qint64> CallParty::frameTimes() const
{
    const QMutexLocker locker(&m_frameTimesMutex);
    return m_frameTimes;
}

QList<QPair<qint64, int>> CallParty::frameWidths() const
{
    const QMutexLocker locker(&m_frameTimesMutex);
    return m_frameWidths;
}
