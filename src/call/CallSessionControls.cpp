/*
 * Applies the user's own choices in a call: how others sound and look here, who is removed and
 * which screen share is pinned. Volume, mute and hidden-video choices end in a roster rebuild, so
 * the roster reflects them at once. The pending removal and the pin signal only real changes, and
 * removal itself goes through the service.
 */
#include "call/CallSession.h"
#include "service/APIError.h"

#include <algorithm>
#include <cmath>

void CallSession::setVolume(double volume, const QString &identity)
{
    m_volumes->set(identity, volume);
    rebuildRoster();
}

void CallSession::toggleLocalMute(const QString &identity)
{
    m_volumes->toggleLocalMute(identity);
    rebuildRoster();
}

void CallSession::toggleHiddenVideo(const QString &identity)
{
    // QSet::remove reports whether the identity was there, so one lookup decides: a hidden video
    // is shown again, any other becomes hidden.
    if (!m_locallyHiddenVideo.remove(identity)) {
        m_locallyHiddenVideo.insert(identity);
    }
    rebuildRoster();
}

QCoro::Task<> CallSession::removeParticipant(QString identity)
{
    return removing(m_api, m_grant, std::move(identity));
}

// Works on its own copies of the service client and grant, so it never touches the session after a
// suspension. Without a grant the error reaches whoever awaits the task.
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

// No id clears the pin; an id not among the current shares changes nothing. Drawing is switched
// off only when no share is in focus afterwards: clearing the pin with two shares does so, with
// one it does not.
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
    // A lone share counts as pinned whatever the stored id says.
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
