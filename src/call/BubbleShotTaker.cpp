/*
 * Runs the bubble photo as a chain of coroutines: start() launches runCountdown(), which awaits
 * capture() and ends in a review or a failure, and accept() launches saving(). A failed capture
 * and a finished save both pass to settle(), which returns to idle. start(), accept() and
 * dismiss() raise m_generation, and the countdown, save and settle coroutines compare their own
 * number with it after each wait, so an overtaken run stops without touching the state. The
 * coroutines are static and hold a QPointer because the taker may be destroyed while they wait.
 */
#include "call/BubbleShotTaker.h"

#include "call/CameraFrameCapture.h"
#include "call/DeviceSettings.h"

BubbleShotTaker::BubbleShotTaker(MediaRoom &room, const DeviceSettings &settings, Sleeper sleep, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_settings(settings)
    , m_sleep(std::move(sleep))
{
}

void BubbleShotTaker::start()
{
    // Raised before the new countdown shows, so an earlier countdown, save or settle that wakes
    // later can't overwrite it.
    const quint64 generation = ++m_generation;
    setState(BubbleShotState::countdown(3));
    runCountdown(QPointer(this), generation);
}

void BubbleShotTaker::startWithCamera()
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    if (local && local->isCameraEnabled()) {
        start();
    }
}

void BubbleShotTaker::accept()
{
    if (!m_state.isReview() || m_state.isSaving()) {
        return;
    }
    const quint64 generation = ++m_generation;
    saving(QPointer(this), generation, *m_state.shot());
}

void BubbleShotTaker::dismiss()
{
    ++m_generation;
    setState({});
}

void BubbleShotTaker::setState(const BubbleShotState &state)
{
    if (state != m_state) {
        m_state = state;
        emit stateChanged();
    }
}

bool BubbleShotTaker::isCurrent(const QPointer<BubbleShotTaker> &self, quint64 generation)
{
    // The pointer is tested first because the generation is read through it.
    return self && self->m_generation == generation;
}

QPointer<MediaVideoTrack> BubbleShotTaker::localCameraTrack() const
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    if (!local) {
        return {};
    }
    // The first camera publication decides, even when its track is null; capture() treats that
    // like having no camera.
    for (const MediaTrackPublication &track : local->tracks) {
        if (track.source == MediaTrackSource::camera) {
            return track.videoTrack;
        }
    }
    return {};
}

QCoro::Task<> BubbleShotTaker::runCountdown(QPointer<BubbleShotTaker> self, quint64 generation)
{
    // Two steps take the shown number from 3 to 2 to 1. The wait after the loop holds the 1 for a
    // full step, so the frame is asked for after three steps of kCountdownStep.
    for (int step = 0; step < 2; ++step) {
        QCoro::Task<> waiting = self->m_sleep(kCountdownStep);
        co_await std::move(waiting);
        if (!isCurrent(self, generation)) {
            co_return;
        }
        if (self->m_state.isCountdown() && self->m_state.remaining() >= 2) {
            self->setState(BubbleShotState::countdown(self->m_state.remaining() - 1));
        }
    }
    QCoro::Task<> lastStep = self->m_sleep(kCountdownStep);
    co_await std::move(lastStep);
    if (!isCurrent(self, generation)) {
        co_return;
    }

    QCoro::Task<std::optional<BubbleShot>> capturing = capture(self);
    const std::optional<BubbleShot> shot = co_await std::move(capturing);
    if (!isCurrent(self, generation)) {
        co_return; // the photo, if any, is dropped
    }
    if (!self->m_state.isCountdown()) {
        co_return;
    }
    if (shot) {
        self->setState(BubbleShotState::review(*shot, false, false));
        co_return;
    }
    // settle() gets the same generation, so a start() while the failure still shows keeps it from
    // resetting the new countdown.
    self->setState(BubbleShotState::captureFailed());
    settle(self, generation);
}

QCoro::Task<std::optional<BubbleShot>> BubbleShotTaker::capture(QPointer<BubbleShotTaker> self)
{
    const QPointer<MediaVideoTrack> track = self->localCameraTrack();
    if (!track) {
        co_return std::nullopt;
    }
    QCoro::Task<QImage> capturing
        = CameraFrameCapture::firstFrame(track, self->m_settings.isMirrored(), kFrameTimeout, self->m_sleep);
    const QImage picture = co_await std::move(capturing);
    // Only the taker's life is checked here; whether the run is still wanted is left to
    // runCountdown(), which compares the generation once this returns.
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

// The photo is taken by value, so the coroutine keeps its own copy while m_state is replaced or
// dismissed during the upload.
QCoro::Task<> BubbleShotTaker::saving(QPointer<BubbleShotTaker> self, quint64 generation, BubbleShot shot)
{
    self->setState(self->m_state.withSaving(true, false));
    if (!self->onAvatarCaptured) {
        self->setState(BubbleShotState::saved());
        settle(self, generation);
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
    if (!isCurrent(self, generation)) {
        co_return; // a key that arrives now is dropped although the upload happened
    }
    if (hasFailed) {
        // The photo stays under review with isSaving false, which lets accept() start another
        // save.
        self->setState(self->m_state.withSaving(false, true));
        co_return;
    }
    // A missing key is no failure: the photo still shows as saved, only avatarSaved is not
    // emitted.
    if (key) {
        emit self->avatarSaved(*key);
    }
    self->setState(BubbleShotState::saved());
    settle(self, generation);
}

QCoro::Task<> BubbleShotTaker::settle(QPointer<BubbleShotTaker> self, quint64 generation)
{
    QCoro::Task<> waiting = self->m_sleep(kOutcomeDuration);
    co_await std::move(waiting);
    if (isCurrent(self, generation)) {
        self->setState({});
    }
}
