#include "call/CallSession.h"
#include "service/APIError.h"

#include <algorithm>
#include <cmath>

void CallSession::setVolume(double volume, const QString &identity)
{
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, kLoudestVolume);
    m_volumes.insert(identity, clamped);
    playAt(clamped, identity);
    rebuildRoster();
}

void CallSession::playAt(double volume, const QString &identity)
{
    for (const MediaParticipant &participant : m_room->remoteParticipants()) {
        if (participant.identity != identity) {
            continue;
        }
        for (const MediaTrackPublication &track : participant.tracks) {
            if (track.isAudio() && track.isSubscribed) {
                m_room->setVolume(track.sid, volume);
            }
        }
    }
}

// A participant dragged down to 0 comes back at normal volume.
void CallSession::toggleLocalMute(const QString &identity)
{
    const double current = volume(identity);
    if (current != 0.0) {
        m_volumeBeforeLocalMute.insert(identity, current);
        setVolume(0.0, identity);
    } else {
        const double remembered = m_volumeBeforeLocalMute.value(identity, 1.0);
        m_volumeBeforeLocalMute.remove(identity);
        setVolume(remembered, identity);
    }
}

void CallSession::toggleHiddenVideo(const QString &identity)
{
    if (!m_locallyHiddenVideo.remove(identity)) {
        m_locallyHiddenVideo.insert(identity);
    }
    rebuildRoster();
}

void CallSession::reapplyVolumes()
{
    const QHash<QString, double> volumes = m_volumes;
    for (auto entry = volumes.cbegin(); entry != volumes.cend(); ++entry) {
        setVolume(entry.value(), entry.key());
    }
}

// A track received only now plays at the volume chosen for its participant;
// while the user is deafened, someone new is silenced like everyone else.
void CallSession::restoreVolume(const QString &identity)
{
    const auto stored = m_volumes.constFind(identity);
    if (stored != m_volumes.cend()) {
        setVolume(*stored, identity);
    } else if (m_isDeafened) {
        setVolume(0.0, identity);
    }
}

QCoro::Task<> CallSession::removeParticipant(QString identity)
{
    return removing(m_api, m_grant, std::move(identity));
}

QCoro::Task<> CallSession::removing(WorkspacesAPI api, std::optional<LiveKitGrant> grant, QString identity)
{
    if (!grant) {
        throw APIError(0, QStringLiteral("Not in a call"));
    }
    QCoro::Task<> removing = api.removeParticipant(grant->roomId, identity, grant->identity);
    co_await std::move(removing);
}

void CallSession::setPendingRemoval(const std::optional<ParticipantMenuModel> &participant)
{
    if (participant != m_pendingRemoval) {
        m_pendingRemoval = participant;
        emit pendingRemovalChanged();
    }
}

void CallSession::setPinnedShareId(const std::optional<QString> &shareId)
{
    if (shareId != m_pinnedShareId) {
        m_pinnedShareId = shareId;
        emit pinnedShareIdChanged();
    }
}

void CallSession::pin(const std::optional<QString> &shareId)
{
    const bool isShare = !shareId
        || std::any_of(m_screenShares.cbegin(), m_screenShares.cend(),
                       [&shareId](const ScreenShare &share) { return share.id == *shareId; });
    if (!isShare) {
        return;
    }
    setPinnedShareId(shareId);
    if (!pinnedShareIndex()) {
        setDrawingEnabled(false);
    }
}

std::optional<qsizetype> CallSession::pinnedShareIndex() const
{
    if (m_screenShares.size() == 1) {
        return 0;
    }
    if (!m_pinnedShareId) {
        return std::nullopt;
    }
    const auto pinned = std::find_if(m_screenShares.cbegin(), m_screenShares.cend(),
                                     [this](const ScreenShare &share) { return share.id == *m_pinnedShareId; });
    if (pinned == m_screenShares.cend()) {
        return std::nullopt;
    }
    return std::distance(m_screenShares.cbegin(), pinned);
}
