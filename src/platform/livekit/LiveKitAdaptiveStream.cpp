// Receiving each remote video at the size it is shown: with adaptive stream
// the server is told how large the views draw a video.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/livekit/SignalClient.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QTimer>

namespace {

// A window being resized changes the shown size many times a second; the
// server hears the size it settled on.
constexpr auto kSettle = std::chrono::milliseconds(150);

} // namespace

// A video no view has shown yet is received in full: its view may come only
// after the track does.
void LiveKitMediaRoom::followShownSize(RemoteTrack &track)
{
    if (!m_options.adaptiveStream || !track.video) {
        return;
    }
    connect(track.video, &MediaVideoTrack::shownSizeChanged, this, [this, sid = track.sid](QSize shown) {
        const bool isFirst = m_shownSizesToSend.isEmpty();
        m_shownSizesToSend.insert(sid, shown);
        if (isFirst) {
            QTimer::singleShot(kSettle, this, &LiveKitMediaRoom::sendShownSizes);
        }
    });
}

void LiveKitMediaRoom::sendShownSizes()
{
    const QHash<QString, QSize> sizes = std::exchange(m_shownSizesToSend, {});
    for (auto entry = sizes.cbegin(); entry != sizes.cend(); ++entry) {
        // A track gone meanwhile has nothing to set.
        const RemoteTrack *track = remoteTrack(entry.key());
        // A video no view shows keeps coming at the last size asked for: one
        // paused at the server did not come back when shown again, so no
        // pause is asked for until that is understood.
        const QSize shown = entry.value();
        if (!m_signal || !track || !track->isReceiving || shown.isEmpty()) {
            continue;
        }
        livekit::SignalRequest request;
        livekit::UpdateTrackSettings *settings = request.mutable_track_setting();
        settings->add_track_sids(entry.key().toStdString());
        settings->set_width(quint32(shown.width()));
        settings->set_height(quint32(shown.height()));
        m_signal->send(request);
    }
}
