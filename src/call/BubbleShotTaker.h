#pragma once

#include "call/BubbleShot.h"
#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaRoom.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <optional>

class DeviceSettings;

// Takes the photo on the own bubble that is to become the avatar: counts
// down, takes the first frame of the own camera track, waits for the user to
// keep or drop it, and saves it. The call engine owns one for its whole run.
// Lives on the main thread.
class BubbleShotTaker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call engine owns the bubble photo.")
    Q_PROPERTY(BubbleShotState state READ state NOTIFY stateChanged)

public:
    static constexpr std::chrono::milliseconds kCountdownStep {1000};
    static constexpr std::chrono::milliseconds kFrameTimeout {800};
    static constexpr std::chrono::milliseconds kOutcomeDuration {1400};

    // room and settings (whose mirroring the photo takes) must outlive the
    // taker; sleep paces the countdown, the wait for a frame and the outcome.
    BubbleShotTaker(MediaRoom &room, const DeviceSettings &settings, Sleeper sleep, QObject *parent = nullptr);

    const BubbleShotState &state() const { return m_state; }
    // Counts down from 3 and takes a frame of the own camera track. A photo
    // under way or under review is dropped.
    void start();
    // The own bubble's photo button: starts only while the own camera is on.
    Q_INVOKABLE void startWithCamera();
    // Saves the photo under review through onAvatarCaptured; ignored while a
    // save runs and in every other state.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void dismiss();

    // Uploads the photo's payload as the account's avatar and gives the new
    // avatar key (none when the service names none); throws when it failed.
    std::function<QCoro::Task<std::optional<QString>>(QString dataURL)> onAvatarCaptured;
    // Turns a captured picture into the avatar payload; throws when it
    // cannot. Without one, no photo can be taken.
    std::function<QString(const QImage &picture)> encodeShot;

signals:
    void stateChanged();
    // The avatar key the service named for a saved photo, before the photo
    // shows as saved.
    void avatarSaved(const QString &key);

private:
    static QCoro::Task<> runCountdown(QPointer<BubbleShotTaker> self, quint64 generation);
    static QCoro::Task<> saving(QPointer<BubbleShotTaker> self, quint64 generation, BubbleShot shot);
    static QCoro::Task<> settle(QPointer<BubbleShotTaker> self, quint64 generation);
    // The first frame of the own camera track, encoded; none when there is no
    // track, no frame came in time or it could not be encoded.
    static QCoro::Task<std::optional<BubbleShot>> capture(QPointer<BubbleShotTaker> self);
    static bool isCurrent(const QPointer<BubbleShotTaker> &self, quint64 generation);
    QPointer<MediaVideoTrack> localCameraTrack() const;
    void setState(const BubbleShotState &state);

    MediaRoom &m_room;
    const DeviceSettings &m_settings;
    Sleeper m_sleep;
    BubbleShotState m_state;
    // Moves on to call off the countdown, capture or save.
    quint64 m_generation = 0;
};
