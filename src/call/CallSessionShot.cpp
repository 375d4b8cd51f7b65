/*
 * Takes a photo from the user's own camera through a countdown, a capture, a review and a save.
 * The phase on show is kept in m_shot and changed through setShot. Starting, accepting and
 * dismissing each raise m_shotGeneration, and the coroutines compare the number they were given
 * with it after a wait, so work begun for an earlier action cannot change what a later one shows.
 */
#include "call/CallSession.h"
#include "call/CameraFrameCapture.h"

void CallSession::startShot()
{
    if (!m_isCameraEnabled) {
        return;
    }
    // A new number retires the countdown before it: if that one held 5, this makes 6, and it ends
    // at its next check.
    const quint64 generation = ++m_shotGeneration;
    setShot(BubbleShotState::countdown(3));
    runShotCountdown(QPointer(this), generation);
}

void CallSession::acceptShot()
{
    // A second accept during a save is refused, so one review cannot start two uploads at once.
    // After a failed save the flag is down and accepting works again.
    if (!m_shot.isReview() || m_shot.isSaving()) {
        return;
    }
    const quint64 generation = ++m_shotGeneration;
    savingShot(QPointer(this), generation, *m_shot.shot());
}

void CallSession::dismissShot()
{
    // Waits and uploads under way are not cancelled; they find the number changed and leave the
    // cleared state alone.
    ++m_shotGeneration;
    setShot({});
}

void CallSession::setShot(const BubbleShotState &shot)
{
    if (shot != m_shot) {
        m_shot = shot;
        emit shotChanged();
    }
}

QPointer<MediaVideoTrack> CallSession::localCameraTrack() const
{
    const std::optional<MediaParticipant> local = m_room->localParticipant();
    if (!local) {
        return {};
    }
    for (const MediaTrackPublication &track : local->tracks) {
        if (track.source == MediaTrackSource::camera) {
            // The first camera publication settles the answer even if its track is null, which
            // captureShot treats as no photo.
            return track.videoTrack;
        }
    }
    return {};
}

QCoro::Task<> CallSession::runShotCountdown(QPointer<CallSession> self, quint64 generation)
{
    // From 3, these two waits lead to 2 and then 1. The third wait, below, leaves 1 on show for a
    // full step before the capture.
    for (int step = 0; step < 2; ++step) {
        QCoro::Task<> waiting = self->m_clock.sleep(kShotCountdownStep);
        co_await std::move(waiting);
        if (!isCurrent(self, &CallSession::m_shotGeneration, generation)) {
            co_return;
        }
        if (self->m_shot.isCountdown() && self->m_shot.remaining() >= 2) {
            self->setShot(BubbleShotState::countdown(self->m_shot.remaining() - 1));
        }
    }
    QCoro::Task<> lastStep = self->m_clock.sleep(kShotCountdownStep);
    co_await std::move(lastStep);
    if (!isCurrent(self, &CallSession::m_shotGeneration, generation)) {
        co_return;
    }

    QCoro::Task<std::optional<BubbleShot>> capturing = captureShot(self);
    const std::optional<BubbleShot> shot = co_await std::move(capturing);
    if (!isCurrent(self, &CallSession::m_shotGeneration, generation)) {
        co_return; // the photo, if any, is dropped
    }
    if (!self->m_shot.isCountdown()) {
        co_return;
    }
    if (shot) {
        self->setShot(BubbleShotState::review(*shot, false, false));
        co_return;
    }
    self->setShot(BubbleShotState::captureFailed());
    // Not awaited: the failure stays up for its time while this coroutine ends.
    settleShot(self, generation);
}

QCoro::Task<std::optional<BubbleShot>> CallSession::captureShot(QPointer<CallSession> self)
{
    const QPointer<MediaVideoTrack> track = self->localCameraTrack();
    if (!track) {
        co_return std::nullopt;
    }
    QCoro::Task<QImage> capturing = CameraFrameCapture::firstFrame(track, self->deviceSettings().isMirrored(),
                                                                   kShotFrameTimeout, self->m_clock.sleep);
    const QImage picture = co_await std::move(capturing);
    // The session may have gone during the wait, so self is tested before its encoder.
    if (!self || picture.isNull() || !self->encodeShot) {
        co_return std::nullopt;
    }
    try {
        BubbleShot shot {self->encodeShot(picture), picture};
        co_return shot;
    } catch (const std::exception &) {
        co_return std::nullopt; // the overlay says the photo could not be taken
    }
}

QCoro::Task<> CallSession::savingShot(QPointer<CallSession> self, quint64 generation, BubbleShot shot)
{
    // Set before the upload begins, as this is what makes acceptShot refuse another.
    self->setShot(self->m_shot.withSaving(true, false));
    // With no handler to upload to, the shot counts as saved at once and the avatar key stays as
    // it was.
    if (!self->onAvatarCaptured) {
        self->setShot(BubbleShotState::saved());
        settleShot(self, generation);
        co_return;
    }
    std::optional<QString> key;
    bool hasFailed = false;
    try {
        QCoro::Task<std::optional<QString>> uploading = self->onAvatarCaptured(shot.dataURL);
        key = co_await std::move(uploading);
    } catch (const std::exception &) {
        hasFailed = true; // the review offers to try again
    }
    if (!isCurrent(self, &CallSession::m_shotGeneration, generation)) {
        co_return; // a key that arrives now is dropped although the upload happened
    }
    if (hasFailed) {
        self->setShot(self->m_shot.withSaving(false, true));
        co_return;
    }
    // An upload that returns no key still counts as saved, but the previous avatar key is kept.
    if (key) {
        self->setLocalAvatarKey(key);
    }
    self->setShot(BubbleShotState::saved());
    settleShot(self, generation);
}

QCoro::Task<> CallSession::settleShot(QPointer<CallSession> self, quint64 generation)
{
    QCoro::Task<> waiting = self->m_clock.sleep(kShotOutcomeDuration);
    co_await std::move(waiting);
    if (isCurrent(self, &CallSession::m_shotGeneration, generation)) {
        self->setShot({});
    }
}
