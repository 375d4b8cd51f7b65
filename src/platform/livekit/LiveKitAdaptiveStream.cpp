// Receiving each remote video at the size it is shown: with adaptive stream
// the server is told how large the views draw a video, and to stop sending
// one that no view shows.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/livekit/SignalClient.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QTimer>

namespace {

// A window being resized changes the shown size many times a second; the
// server hears the size it settled on.
constexpr auto kSettle = std::chrono::milliseconds(150);
// A view that is hidden for a moment (a bubble that flickers while the
// panel rearranges) must not stop the picture; one gone for longer does.
constexpr auto kHiddenBeforePause = std::chrono::milliseconds(600);

} // namespace

// A video no view has shown yet is received in full: its view may come only
// after the track does.
void LiveKitMediaRoom::followShownSize(RemoteTrack &track)
{
    if (!m_options.adaptiveStream || !track.video) {
        return;
    }
    connect(track.video, &MediaVideoTrack::shownSizeChanged, this,
            [this, sid = track.sid](QSize shown) { onShownSizeChanged(sid, shown); });
}

void LiveKitMediaRoom::onShownSizeChanged(const QString &sid, QSize shown)
{
    RemoteTrack *track = remoteTrack(sid);
    if (!track) {
        return;
    }
    const quint64 change = ++track->shownChanges;
    if (shown.isEmpty()) {
        QTimer::singleShot(kHiddenBeforePause, this, [this, sid, change] { pauseIfStillHidden(sid, change); });
        return;
    }
    if (track->isPaused) {
        // Shown again: the picture comes back at once, at the size shown.
        track->isPaused = false;
        m_shownSizesToSend.remove(sid);
        sendTrackSettings(sid, shown, false);
        return;
    }
    const bool isFirst = m_shownSizesToSend.isEmpty();
    m_shownSizesToSend.insert(sid, shown);
    if (isFirst) {
        QTimer::singleShot(kSettle, this, &LiveKitMediaRoom::sendShownSizes);
    }
}

void LiveKitMediaRoom::pauseIfStillHidden(const QString &sid, quint64 change)
{
    RemoteTrack *track = remoteTrack(sid);
    if (!m_signal || !track || !track->isReceiving || track->shownChanges != change || track->isPaused) {
        return;
    }
    track->isPaused = true;
    m_shownSizesToSend.remove(sid);
    sendTrackSettings(sid, {}, true);
}

void LiveKitMediaRoom::sendShownSizes()
{
    const QHash<QString, QSize> sizes = std::exchange(m_shownSizesToSend, {});
    for (auto entry = sizes.cbegin(); entry != sizes.cend(); ++entry) {
        // A track gone meanwhile has nothing to set; a hidden one waits to
        // be paused.
        const RemoteTrack *track = remoteTrack(entry.key());
        if (track && track->isReceiving && !track->isPaused && !entry.value().isEmpty()) {
            sendTrackSettings(entry.key(), entry.value(), false);
        }
    }
}

void LiveKitMediaRoom::sendTrackSettings(const QString &sid, QSize shown, bool disabled)
{
    if (!m_signal) {
        return;
    }
    livekit::SignalRequest request;
    livekit::UpdateTrackSettings *settings = request.mutable_track_setting();
    settings->add_track_sids(sid.toStdString());
    settings->set_disabled(disabled);
    if (!shown.isEmpty()) {
        settings->set_width(quint32(shown.width()));
        settings->set_height(quint32(shown.height()));
    }
    m_signal->send(request);
}
