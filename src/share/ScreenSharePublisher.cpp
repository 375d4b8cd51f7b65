/*
 * Runs each local share from the picker to its end. presentPicker starts picking, which hands the
 * choice to beginCapture; that starts the stream, waits for a frame and publishes. m_outputs holds
 * attempts and published shares alike, while m_published holds only the latter, keyed by sid. The
 * longer steps are static coroutines holding a QPointer, because the publisher can be destroyed
 * while they are suspended: after each co_await, self must be tested before it is used. A share
 * can end through stop, stopAll, reconcile or endingOutside, and each takes it out of both
 * containers before waiting for anything.
 */
#include "share/ScreenSharePublisher.h"

#include "foundation/Log.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoroTimer>

#include <algorithm>

namespace {

const QString kStartFailed = QStringLiteral("Could not start sharing that screen.");

QString limitMessage()
{
    return QStringLiteral("You can share at most %1 screens at once.").arg(ScreenSharePublisher::kMostShares);
}

QString pickerFailedMessage()
{
    return QStringLiteral("Screen sharing could not start. Check that this desktop allows screen capture.");
}

void logShare(const QString &message)
{
    Log::write(Log::Category::share, message);
}

bool isConnected(const MediaRoom *room)
{
    return room && room->connectionState() == MediaConnectionState::connected;
}

} // namespace

const MediaVideoPublishOptions ScreenSharePublisher::kPublishOptions {
    .keepsResolution = true, .dimensions = QSize(1920, 1080), .frameRate = CaptureSource::kFramesPerSecond};

ScreenSharePublisher::ScreenSharePublisher(Sleep sleep, QObject *parent)
    : QObject(parent)
    , m_sleep(sleep ? std::move(sleep)
                    : Sleep([](std::chrono::milliseconds length) { return QCoro::sleepFor(length); }))
{
}

// Streams stop before their source goes; attempts still waiting hear that
// they are over and find the publisher gone.
ScreenSharePublisher::~ScreenSharePublisher()
{
    for (const Output &output : std::as_const(m_outputs)) {
        output->abandon();
        output->dropStream();
    }
    m_outputs.clear();
}

void ScreenSharePublisher::setCaptureSource(std::unique_ptr<CaptureSource> source)
{
    m_source = std::move(source);
}

void ScreenSharePublisher::setRoom(MediaRoom *room)
{
    m_room = room;
}

void ScreenSharePublisher::presentPicker()
{
    if (sharesAndAttempts() >= kMostShares) {
        setLastError(limitMessage());
        return;
    }
    if (m_isPickerOpen) {
        return;
    }
    // Clearing the old error also makes a repeat of it visible: setLastError signals only changes,
    // so the same text twice in a row would otherwise go unannounced.
    setLastError(std::nullopt);
    setPickerOpen(true);
    // A QCoro task starts running at once and goes on after its Task object is dropped, so the
    // picker needs nobody to wait for it.
    picking(QPointer(this));
}

QCoro::Task<> ScreenSharePublisher::picking(QPointer<ScreenSharePublisher> self)
{
    std::optional<CaptureTarget> target;
    try {
        // Throwing here sends a missing source down the same path as a failed pick, which closes
        // the picker state again and shows the message.
        if (!self->m_source) {
            throw CaptureError("no capture source");
        }
        QCoro::Task<std::optional<CaptureTarget>> choosing = self->m_source->pick();
        target = co_await std::move(choosing);
    } catch (const CaptureError &error) {
        if (self) {
            self->setPickerOpen(false);
            self->setLastError(pickerFailedMessage());
            logShare(QStringLiteral("picker failed: ") + QString::fromStdString(error.what()));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    self->setPickerOpen(false);
    // No target means that nothing was chosen; that is not an error, so no message is set.
    if (target) {
        co_await beginCapture(self, *target);
    }
}

QCoro::Task<> ScreenSharePublisher::beginCapture(QPointer<ScreenSharePublisher> self, CaptureTarget target)
{
    // The room is remembered for the whole attempt, so a later setRoom cannot redirect this share
    // into another call. The weak pointer turns null if the room goes meanwhile.
    const QPointer<MediaRoom> room = self->m_room;
    if (!self->m_source) {
        co_return;
    }
    // A choice turned away stops casting at once, not at the next pick.
    if (self->sharesAndAttempts() >= kMostShares || !isConnected(room)) {
        self->m_source->release(target);
        co_return;
    }
    const ShareSurface surface
        = target.kind == CaptureTarget::Kind::window ? ShareSurface::window : ShareSurface::monitor;
    // Counted before anything can fail, so a failed attempt uses up its number and the next track
    // name gets a new one.
    ++self->m_counter;
    emit self->counterChanged();
    const QString trackName = ShareName::make(self->m_counter, ShareSourceInfo {surface, std::nullopt});
    auto output = std::make_shared<ShareCaptureOutput>(trackName, self->m_source->stream(target), self->m_generation);
    const QUuid id = output->id();
    // The handler captures the id and not the output: a shared pointer stored in the output's own
    // connection would keep it alive indefinitely.
    connect(output.get(), &ShareCaptureOutput::stoppedOutside, self,
            [self, id](const QString &reason) { endingOutside(self, id, reason); });
    // Added before the first wait, so the attempt already counts towards the limit and stopAll,
    // endingOutside and the destructor can find it.
    self->m_outputs.append(output);

    std::optional<QString> startError;
    try {
        co_await output->startStream();
    } catch (const CaptureError &error) {
        startError = QString::fromStdString(error.what());
    }
    if (startError) {
        co_await endAttempt(self, output, startError);
        co_return;
    }
    if (!self || !self->isCurrent(output)) {
        co_await endAttempt(self, output, std::nullopt);
        co_return;
    }
    const bool hasFrame = co_await ShareCaptureOutput::firstFrame(output, self->m_sleep, kFirstFrameTimeLimit);
    // The generation changes when stopAll ran, and the output is missing when endingOutside
    // removed it. This is tested before hasFrame so that a cancelled attempt does not show a start
    // failure.
    if (!self || !self->isCurrent(output) || !self->m_outputs.contains(output)) {
        co_await endAttempt(self, output, std::nullopt);
        co_return;
    }
    if (!hasFrame) {
        co_await endAttempt(self, output,
                            QStringLiteral("no frame within %1 s").arg(kFirstFrameTimeLimit.count() / 1000));
        co_return;
    }
    // The connection was tested before the capture started, but the wait for a frame can last up
    // to 10 seconds, during which it may have dropped.
    if (!isConnected(room)) {
        co_await endAttempt(self, output, QStringLiteral("the call has no connection"));
        co_return;
    }

    MediaTrackPublication publication;
    std::optional<QString> publishError;
    try {
        QCoro::Task<MediaTrackPublication> publishing
            = room->local().publishVideoTrack(output->track(), kPublishOptions);
        publication = co_await std::move(publishing);
    } catch (const MediaRoomError &error) {
        publishError = error.message();
    }
    if (publishError) {
        co_await endAttempt(self, output, publishError);
        co_return;
    }
    // Here the track is already in the room, but m_published does not know it, so no other method
    // would take it back. That is why this branch unpublishes it by the sid just received.
    if (!self || !self->isCurrent(output) || !self->m_outputs.contains(output)) {
        // Left while publishing: the share must not outlive its call.
        if (room) {
            try {
                co_await room->local().unpublishTrack(publication.sid);
            } catch (const MediaRoomError &) {
            }
        }
        co_await endAttempt(self, output, std::nullopt);
        co_return;
    }
    // Setting shareId marks the output as published: from here stopAll no longer abandons it but
    // stops it through m_published. No co_await separates the two records, so other main-thread
    // code does not run between them except through signals.
    output->shareId = publication.sid;
    self->m_published.insert(publication.sid, Capture {trackName, surface, target.displayId});
    emit self->publishedChanged();
}

QCoro::Task<> ScreenSharePublisher::endAttempt(QPointer<ScreenSharePublisher> self, Output output,
                                               std::optional<QString> error)
{
    // Removing the output first frees its place under the limit without waiting for the stream to
    // stop. The caller's error text goes only to the log; the user sees kStartFailed.
    if (self) {
        self->removeOutput(output.get());
    }
    co_await output->stopStream();
    if (self && error) {
        self->setLastError(kStartFailed);
        logShare(QStringLiteral("screen share failed: ") + *error);
    }
}

QCoro::Task<> ScreenSharePublisher::stop(QString shareId)
{
    return stopping(QPointer(this), std::move(shareId));
}

QCoro::Task<> ScreenSharePublisher::stopping(QPointer<ScreenSharePublisher> self, QString shareId)
{
    if (!self || !self->m_published.contains(shareId)) {
        co_return;
    }
    // The entry goes before the first wait, so a second stop for the same id, or a reconcile in
    // between, finds nothing to do.
    self->m_published.remove(shareId);
    emit self->publishedChanged();
    const std::optional<Output> output = self->outputFor(shareId);
    // Read now because self may be gone once the stream has stopped, and the track must still be
    // unpublished then.
    const QPointer<MediaRoom> room = self->m_room;
    if (output) {
        self->removeOutput(output->get());
        co_await (*output)->stopStream();
    }
    if (room) {
        try {
            co_await room->local().unpublishTrack(shareId);
        } catch (const MediaRoomError &) {
            // Gone from the room already, or the call has ended: nothing left to take back.
        }
    }
}

QCoro::Task<> ScreenSharePublisher::stopAll()
{
    return stoppingAll(QPointer(this));
}

QCoro::Task<> ScreenSharePublisher::stoppingAll(QPointer<ScreenSharePublisher> self)
{
    // Raised first, so that attempts which resume while the shares below are being stopped already
    // see that they are out of date.
    ++self->m_generation;
    for (const Output &output : std::as_const(self->m_outputs)) {
        if (!output->shareId) {
            output->abandon();
        }
    }
    // A copy of the keys, since stopping removes entries from the map during the loop.
    const QStringList shareIds = self->m_published.keys();
    for (const QString &shareId : shareIds) {
        co_await stopping(self, shareId);
        if (!self) {
            co_return;
        }
    }
}

void ScreenSharePublisher::reconcile(const MediaRoom &room)
{
    // Without a local participant this list stays empty, and every published share is dropped.
    QStringList live;
    if (const std::optional<MediaParticipant> local = room.localParticipant()) {
        for (const MediaTrackPublication &track : local->tracks) {
            if (track.source == MediaTrackSource::screenShare) {
                live.append(track.sid);
            }
        }
    }
    const QStringList shareIds = m_published.keys();
    for (const QString &shareId : shareIds) {
        if (live.contains(shareId)) {
            continue;
        }
        m_published.remove(shareId);
        emit publishedChanged();
        if (const std::optional<Output> output = outputFor(shareId)) {
            removeOutput(output->get());
            // The stop is not waited for. stopQuietly takes its own shared pointer, which keeps
            // the output alive until its stream has stopped. Nothing is unpublished, as the room
            // has already lost the track.
            stopQuietly(*output);
        }
    }
}

QCoro::Task<> ScreenSharePublisher::stopQuietly(Output output)
{
    co_await output->stopStream();
}

QCoro::Task<> ScreenSharePublisher::endingOutside(QPointer<ScreenSharePublisher> self, QUuid id, QString reason)
{
    logShare(QStringLiteral("screen capture stopped: ") + reason);
    if (!self) {
        co_return;
    }
    const auto found = std::find_if(self->m_outputs.cbegin(), self->m_outputs.cend(),
                                    [&id](const Output &output) { return output->id() == id; });
    if (found == self->m_outputs.cend()) {
        co_return;
    }
    // The copy is needed because removeOutput invalidates the iterator and drops the list's
    // reference. For an attempt in the middle of publishing, that removal is also what makes
    // beginCapture take the track back.
    const Output output = *found;
    self->removeOutput(output.get());
    if (!output->shareId) {
        // Still waiting for its first frame: that wait ends now.
        output->abandon();
        co_return;
    }
    // If the entry has gone already, somebody else has ended the share, and neither the signal nor
    // the unpublishing is repeated.
    if (!self->m_published.remove(*output->shareId)) {
        co_return;
    }
    emit self->publishedChanged();
    if (const QPointer<MediaRoom> room = self->m_room) {
        try {
            co_await room->local().unpublishTrack(*output->shareId);
        } catch (const MediaRoomError &) {
        }
    }
}

void ScreenSharePublisher::removeOutput(const ShareCaptureOutput *output)
{
    m_outputs.removeIf([output](const Output &each) { return each.get() == output; });
}

std::optional<ScreenSharePublisher::Output> ScreenSharePublisher::outputFor(const QString &shareId) const
{
    // An output that is still starting has no shareId, and an empty optional equals no string, so
    // only published outputs can match.
    const auto found = std::find_if(m_outputs.cbegin(), m_outputs.cend(),
                                    [&shareId](const Output &output) { return output->shareId == shareId; });
    return found == m_outputs.cend() ? std::nullopt : std::optional(*found);
}

void ScreenSharePublisher::setPickerOpen(bool isOpen)
{
    if (m_isPickerOpen != isOpen) {
        m_isPickerOpen = isOpen;
        emit isPickerOpenChanged();
    }
}

void ScreenSharePublisher::setLastError(const std::optional<QString> &error)
{
    if (m_lastError != error) {
        m_lastError = error;
        emit lastErrorChanged();
    }
}
