#include "call/CallParticipant.h"

#include "foundation/OKLCH.h"
#include "service/HiddenIdentity.h"

#include <QHash>

#include <algorithm>

namespace {

// By Unicode scalar values, canonically equivalent texts being equal.
bool identityBefore(const QString &a, const QString &b)
{
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

bool orderedBefore(const CallParticipant::OrderKey &a, const CallParticipant::OrderKey &b)
{
    if (a.joinedAt && b.joinedAt && *a.joinedAt != *b.joinedAt) {
        return *a.joinedAt < *b.joinedAt;
    }
    if (a.joinedAt.has_value() != b.joinedAt.has_value()) {
        return a.joinedAt.has_value();
    }
    return identityBefore(a.identity, b.identity);
}

QString trackId(const QPointer<MediaVideoTrack> &track)
{
    return track ? track->sid() : QString();
}

} // namespace

QStringList CallParticipant::visibleOrder(const std::optional<QString> &local, const QList<OrderKey> &remote)
{
    QList<OrderKey> shown;
    std::copy_if(remote.cbegin(), remote.cend(), std::back_inserter(shown),
                 [](const OrderKey &key) { return !isHiddenIdentity(key.identity); });
    std::stable_sort(shown.begin(), shown.end(), orderedBefore);

    QStringList order;
    if (local) {
        order.append(*local);
    }
    for (const OrderKey &key : shown) {
        if (key.identity != local) {
            order.append(key.identity);
        }
    }
    return order;
}

QList<MediaParticipant> CallParticipant::ordered(const std::optional<MediaParticipant> &local,
                                                 const QList<MediaParticipant> &remote)
{
    QHash<QString, MediaParticipant> byIdentity;
    QList<OrderKey> keys;
    for (const MediaParticipant &participant : remote) {
        if (!participant.identity.isEmpty()) {
            byIdentity.insert(participant.identity, participant);
        }
        keys.append(OrderKey {participant.identity, participant.joinedAt});
    }
    std::optional<QString> localIdentity;
    if (local && !local->identity.isEmpty()) {
        byIdentity.insert(local->identity, *local);
        localIdentity = local->identity;
    }
    QList<MediaParticipant> shown;
    for (const QString &identity : visibleOrder(localIdentity, keys)) {
        const auto found = byIdentity.constFind(identity);
        if (found != byIdentity.cend()) {
            shown.append(*found);
        }
    }
    return shown;
}

double CallParticipant::hueAt(qsizetype position)
{
    return OKLCH::participantHues.at(static_cast<std::size_t>(position) % OKLCH::participantHues.size());
}

bool CallParticipant::operator==(const CallParticipant &other) const
{
    return id == other.id && displayName == other.displayName && isLocal == other.isLocal
        && isSpeaking == other.isSpeaking && isMicrophoneEnabled == other.isMicrophoneEnabled
        && isCameraEnabled == other.isCameraEnabled && connectionQuality == other.connectionQuality
        && volume == other.volume && hue == other.hue && trackId(videoTrack) == trackId(other.videoTrack)
        && isRoomCreator == other.isRoomCreator && isVideoLocallyHidden == other.isVideoLocallyHidden
        && avatarKey == other.avatarKey;
}
