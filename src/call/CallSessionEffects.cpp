/*
 * Connects the user's camera effects to the published camera track and shows a short-lived label
 * about their filter. The chosen effects are kept in the session and handed to the effects engine,
 * whose processor is then attached to the track frame by frame. Each label starts a timed clearing
 * task, and a shared generation counter keeps an older task from clearing a newer label.
 */
#include "call/CallSession.h"
#include "foundation/Localization.h"

#include <algorithm>

namespace {

const QString kFilterBlocked = QStringLiteral("room.bubbles.filterBlocked");

} // namespace

void CallSession::applyCameraEffects(const CameraEffectsPreferences &effects)
{
    m_pendingCameraEffects = effects;
    m_cameraEffects->setEffects(effects);
}

// Needs the room to exist; without a local participant or a camera publication that has its video
// track it does nothing, so it has to run once that track is there.
void CallSession::attachCameraEffects()
{
    const std::optional<MediaParticipant> local = m_room->localParticipant();
    if (!local) {
        return;
    }
    const auto camera = std::find_if(local->tracks.cbegin(), local->tracks.cend(), [](const MediaTrackPublication &t) {
        return t.source == MediaTrackSource::camera;
    });
    if (camera == local->tracks.cend() || !camera->videoTrack) {
        return;
    }
    // The track holds its processor; a newer track's replaces it as current.
    // Without the effects engine the camera shows as it is.
    std::shared_ptr<FrameEffects> processor = m_cameraEffects->processorForNewTrack();
    if (processor) {
        camera->videoTrack->setFrameProcessor([processor](const QImage &frame) { return processor->process(frame); });
    }
}

void CallSession::applyOwnFilter(CameraFilter filter)
{
    // A background effect or automatic face framing rules out a filter: the user sees why, and the
    // stored effects stay as they were.
    if (m_pendingCameraEffects.background.kind() != BackgroundEffect::Kind::none
        || m_pendingCameraEffects.autoFaceFraming) {
        showOwnTransientLabel(m_localization.text(kFilterBlocked));
        return;
    }
    m_pendingCameraEffects.filter = filter;
    m_cameraEffects->setEffects(m_pendingCameraEffects);
    // Only a filter chosen here is reported back; effects that come in through applyCameraEffects
    // are not.
    if (onCameraEffectsChanged) {
        onCameraEffectsChanged(m_pendingCameraEffects);
    }
    showOwnTransientLabel(CameraFilters::label(filter));
}

void CallSession::showOwnTransientLabel(const QString &text)
{
    setOwnTransientLabel(text);
    // The counter is raised before the task gets its value. If label A waits with 1 and label B
    // raises it to 2, A's task wakes, finds 2 and leaves B for its own task to clear.
    clearingTransientLabel(QPointer(this), ++m_transientLabelGeneration);
}

// Reads the session before the first suspension, so the caller must pass a live one; after the
// wait the session may be gone, which the generation check covers.
QCoro::Task<> CallSession::clearingTransientLabel(QPointer<CallSession> self, quint64 generation)
{
    QCoro::Task<> waiting = self->m_clock.sleep(kTransientLabelDuration);
    co_await std::move(waiting);
    if (isCurrent(self, &CallSession::m_transientLabelGeneration, generation)) {
        self->setOwnTransientLabel(std::nullopt);
    }
}

void CallSession::endTransientLabel()
{
    // Outdates a clearing task still waiting, so it cannot cut short a label shown later.
    ++m_transientLabelGeneration;
    setOwnTransientLabel(std::nullopt);
}

void CallSession::setOwnTransientLabel(const std::optional<QString> &label)
{
    if (label != m_ownTransientLabel) {
        m_ownTransientLabel = label;
        emit ownTransientLabelChanged();
    }
}
