#include "foundation/Log.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/SignalClient.h"
#include "platform/livekit/WebRtcPeer.h"

#include <algorithm>

bool LiveKitMediaRoom::arePeersLive() const
{
    return m_publisher && m_subscriber && m_publisher->state() == PeerConnectionState::connected
        && m_subscriber->state() == PeerConnectionState::connected;
}

// Only the signalling socket went: the server keeps the session while the
// peer connections live, so taking it up again spares everyone a leave and a
// join. A socket that took a resume before and never answered since is no
// longer worth one.
void LiveKitMediaRoom::onSignallingLost(const QString &why)
{
    if (connectionState() != MediaConnectionState::connected || !m_signal) {
        return;
    }
    const bool sessionKept = arePeersLive() && !m_localSid.isEmpty() && m_signal->hasHeardPong();
    const ReconnectPolicy::Step step
        = m_reconnect.next({.setback = ReconnectPolicy::Setback::signallingLost, .sessionKept = sessionKept});
    if (step.action != ReconnectPolicy::Step::Action::resume) {
        onTransportLost(why);
        return;
    }
    Log::write(Log::Category::call, QStringLiteral("media room: %1; resuming the session").arg(why));
    m_token = m_signal->token();
    const LiveKitProtocol::KeepAlive keepAlive = m_signal->keepAlive();
    m_signal->disconnect(this);
    m_signal->deleteLater();
    m_signal = nullptr;
    setState(MediaConnectionState::reconnecting);
    resume(currentSession(), keepAlive);
}

QCoro::Task<> LiveKitMediaRoom::resume(quint64 session, LiveKitProtocol::KeepAlive keepAlive)
{
    const std::weak_ptr<bool> alive = m_alive;
    auto *client = new SignalClient(this);
    m_signal = client;
    const SignalClient::Timeouts timeouts {m_timeouts.connect, m_timeouts.join};
    const QUrl url = LiveKitProtocol::resumeUrl(m_signallingUrl, m_localSid);
    std::optional<MediaRoomError> failure;
    try {
        QCoro::Task<> resuming = client->resume(url, m_token, timeouts, keepAlive);
        co_await std::move(resuming);
    } catch (const MediaRoomError &failed) {
        failure = failed;
    }
    if (alive.expired() || session != currentSession() || m_signal != client) {
        co_return;
    }
    if (failure || !arePeersLive()) {
        Log::write(Log::Category::call,
                   QStringLiteral("media room: resuming failed: %1; joining again")
                       .arg(failure ? failure->message() : QStringLiteral("a peer connection failed")));
        tearDownTransport();
        rejoin(session, m_reconnect.next({.setback = ReconnectPolicy::Setback::resumeFailed}));
        co_return;
    }
    connect(client, &SignalClient::received, this, &LiveKitMediaRoom::onSignal);
    connect(client, &SignalClient::lost, this, &LiveKitMediaRoom::onSignallingLost);
    sendSyncState();
    client->startDelivery();
    setState(MediaConnectionState::connected);
}

// What the server needs to take the session up where it was: the last
// descriptions of both connections, what we receive and publish, and our
// data channels. webrtcbin cannot restart ICE on a connection it has, so the
// publisher is not offered again: its connection never stopped. Seen with
// GStreamer 1.22, whose webrtcbin renegotiates media but never its transport
// (ICE restarts were proposed upstream, gst-plugins-bad merge request 1877,
// and are not in it); once they are, a lost path can be restarted here.
void LiveKitMediaRoom::sendSyncState()
{
    livekit::SignalRequest request;
    livekit::SyncState &state = *request.mutable_sync_state();
    if (!m_subscriber->localDescription().isEmpty()) {
        state.mutable_answer()->set_type("answer");
        state.mutable_answer()->set_sdp(m_subscriber->localDescription().toStdString());
        state.mutable_answer()->set_id(m_subscriberOfferId);
    }
    if (!m_publisher->localDescription().isEmpty()) {
        state.mutable_offer()->set_type("offer");
        state.mutable_offer()->set_sdp(m_publisher->localDescription().toStdString());
        state.mutable_offer()->set_id(m_publisherOfferId);
    }
    state.mutable_subscription()->set_subscribe(true);
    for (const RemoteParticipant &participant : m_remotes) {
        for (const RemoteTrack &track : participant.tracks) {
            if (track.isWanted) {
                state.mutable_subscription()->add_track_sids(track.sid.toStdString());
            }
            if (track.isPaused) {
                state.add_track_sids_disabled(track.sid.toStdString());
            }
        }
    }
    for (const LocalTrack &track : m_ownTracks) {
        if (!track.sid.isEmpty()) {
            livekit::TrackPublishedResponse *published = state.add_publish_tracks();
            published->set_cid(track.cid.toStdString());
            published->mutable_track()->set_sid(track.sid.toStdString());
            published->mutable_track()->set_name(track.name.toStdString());
        }
    }
    for (const bool reliable : {true, false}) {
        livekit::DataChannelInfo *channel = state.add_data_channels();
        channel->set_label(LiveKitProtocol::dataChannelOf(reliable).toStdString());
        channel->set_target(livekit::PUBLISHER);
    }
    m_signal->send(request);
}

// Media is due while someone's track we receive is neither muted nor
// paused: its packets and the server's reports on it then keep arriving.
bool LiveKitMediaRoom::isMediaDue() const
{
    for (const RemoteParticipant &participant : m_remotes) {
        for (const RemoteTrack &track : participant.tracks) {
            if (track.isReceiving && !track.isMuted && !track.isPaused) {
                return true;
            }
        }
    }
    return false;
}

// While one of our tracks goes out, the server's receiver reports and
// congestion feedback on it keep coming back on the publisher connection.
bool LiveKitMediaRoom::isSendingMedia() const
{
    return std::any_of(m_ownTracks.cbegin(), m_ownTracks.cend(), [](const LocalTrack &track) {
        return !track.sid.isEmpty() && !track.isMuted && !track.isUnreceived;
    });
}

bool LiveKitMediaRoom::Hearing::isSilent(quint64 packetsNow, bool isDue, Clock::time_point now,
                                         std::chrono::milliseconds patience)
{
    if (packetsNow != packets || !isDue) {
        packets = packetsNow;
        since = now;
        return false;
    }
    return now - since >= patience;
}

// A path that stops carrying packets (a network that drops UDP) leaves the
// ICE agent content for minutes, and a connection that went down may never
// say failed; the silence, or the time it stays down, tells sooner. Either
// connection counts: one that carries only what we send is as much of the
// call as the other.
void LiveKitMediaRoom::watchMedia()
{
    if (connectionState() != MediaConnectionState::connected || !m_subscriber || !m_publisher) {
        return;
    }
    const auto now = Clock::now();
    const auto seconds = [now](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    };
    if (arePeersLive()) {
        m_bothConnected = now;
    } else if (now - m_bothConnected >= m_timeouts.silence) {
        onTransportLost(QStringLiteral("a media connection was down for %1 s").arg(seconds(m_bothConnected)));
        return;
    }
    if (m_subscriberHeard.isSilent(m_subscriber->packetsReceived(), isMediaDue(), now, m_timeouts.silence)) {
        onTransportLost(QStringLiteral("no media arrived for %1 s").arg(seconds(m_subscriberHeard.since)));
        return;
    }
    if (m_publisherHeard.isSilent(m_publisher->packetsReceived(), isSendingMedia(), now, m_timeouts.silence)) {
        onTransportLost(
            QStringLiteral("the server acknowledged nothing we sent for %1 s").arg(seconds(m_publisherHeard.since)));
    }
}
