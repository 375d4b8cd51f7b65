/*
 * Keeps the wanted camera settings in m_pending and passes them to one CameraEffects object, which
 * outlasts single tracks and gives attach() a processor for each new one. The own bubble's filter
 * shortcut edits the same settings and reports them through ownFilterApplied. Its short label is
 * cleared by a coroutine that acts only while its generation is still the latest.
 */
#include "call/CallCameraEffects.h"

#include "foundation/Localization.h"

#include <algorithm>

namespace {

const QString kFilterBlocked = QStringLiteral("room.bubbles.filterBlocked");

} // namespace

CallCameraEffects::CallCameraEffects(MediaRoom &room, const Localization &localization, Sleeper sleep, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_localization(localization)
    , m_sleep(std::move(sleep))
    , m_effects(std::make_unique<CameraEffects>(EffectModels::bundled()))
{
}

void CallCameraEffects::apply(const CameraEffectsPreferences &effects)
{
    m_pending = effects;
    m_effects->setEffects(effects);
}

void CallCameraEffects::attach()
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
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
    std::shared_ptr<FrameEffects> processor = m_effects->processorForNewTrack();
    // The lambda holds the processor and not this object, so handling a frame doesn't depend on
    // this object being alive.
    if (processor) {
        camera->videoTrack->setFrameProcessor([processor](const QImage &frame) { return processor->process(frame); });
    }
}

void CallCameraEffects::applyOwnFilter(CameraFilter filter)
{
    // A refusal leaves m_pending as it was and emits no ownFilterApplied, so there is nothing to
    // save.
    if (m_pending.background.kind() != BackgroundEffect::Kind::none || m_pending.autoFaceFraming) {
        showOwnTransientLabel(m_localization.text(kFilterBlocked));
        return;
    }
    m_pending.filter = filter;
    m_effects->setEffects(m_pending);
    emit ownFilterApplied(m_pending);
    showOwnTransientLabel(CameraFilters::label(filter));
}

void CallCameraEffects::showOwnTransientLabel(const QString &text)
{
    setOwnTransientLabel(text);
    // With labels shown at 0 and 1000 ms, the first clearing wakes at 1400 ms with an outdated
    // number and does nothing; the second clears at 2400 ms. Showing the same text again emits no
    // change but still restarts its time.
    clearingTransientLabel(QPointer(this), ++m_transientLabelGeneration);
}

QCoro::Task<> CallCameraEffects::clearingTransientLabel(QPointer<CallCameraEffects> self, quint64 generation)
{
    QCoro::Task<> waiting = self->m_sleep(kTransientLabelDuration);
    co_await std::move(waiting);
    if (self && self->m_transientLabelGeneration == generation) {
        self->setOwnTransientLabel(std::nullopt);
    }
}

void CallCameraEffects::endTransientLabel()
{
    ++m_transientLabelGeneration;
    setOwnTransientLabel(std::nullopt);
}

void CallCameraEffects::setOwnTransientLabel(const std::optional<QString> &label)
{
    if (label != m_ownTransientLabel) {
        m_ownTransientLabel = label;
        emit ownTransientLabelChanged();
    }
}
