/*
 * Builds the order in which the roster shows people and the values each entry is compared and
 * coloured by. The public `ordered` reduces participants to order keys, lets `visibleOrder` filter
 * and sort them, then looks each resulting identity up again to return whole participants. The
 * work rests only on the arguments, so nothing is kept between calls.
 */
#include "call/CallParticipant.h"

#include "foundation/OKLCH.h"
#include "service/HiddenIdentity.h"

#include <QHash>

#include <algorithm>

namespace {

// What the roster orders one participant by, its identity read once as
// Unicode scalar values (canonically equivalent texts being equal): a sort
// compares each many times, and a call can hold hundreds.
struct SortKey
{
    // Points into the list given to visibleOrder, so a key must not outlive that list.
    const CallParticipant::OrderKey *key;
    QList<uint> identityScalars;
};

bool orderedBefore(const SortKey &a, const SortKey &b)
{
    const std::optional<QDateTime> &aJoined = a.key->joinedAt;
    const std::optional<QDateTime> &bJoined = b.key->joinedAt;
    // Equal join times fall through to the identity, as two missing ones do: 10:00 comes before
    // 10:05, and 10:05 before no time at all.
    if (aJoined && bJoined && *aJoined != *bJoined) {
        return *aJoined < *bJoined;
    }
    if (aJoined.has_value() != bJoined.has_value()) {
        return aJoined.has_value();
    }
    return std::lexicographical_compare(a.identityScalars.cbegin(), a.identityScalars.cend(),
                                        b.identityScalars.cbegin(), b.identityScalars.cend());
}

// A missing or already destroyed track gives an empty id, so two entries without video compare
// equal.
QString trackId(const QPointer<MediaVideoTrack> &track)
{
    return track ? track->sid() : QString();
}

} // namespace

QStringList CallParticipant::visibleOrder(const std::optional<QString> &local, const QList<OrderKey> &remote)
{
    QList<SortKey> shown;
    for (const OrderKey &key : remote) {
        if (!isHiddenIdentity(key.identity)) {
            shown.append(SortKey {&key, key.identity.normalized(QString::NormalizationForm_C).toUcs4()});
        }
    }
    std::stable_sort(shown.begin(), shown.end(), orderedBefore);

    QStringList order;
    if (local) {
        order.append(*local);
    }
    for (const SortKey &sorted : shown) {
        // With no local identity this comparison is true for every key; with one, it keeps a
        // remote entry of the same identity from being listed a second time.
        if (sorted.key->identity != local) {
            order.append(sorted.key->identity);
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
        // A key is added even for an empty identity; having no entry in the hash, it cannot get
        // past the lookup below.
        keys.append(OrderKey {participant.identity, participant.joinedAt});
    }
    std::optional<QString> localIdentity;
    if (local && !local->identity.isEmpty()) {
        // Inserted after the remote ones, so the local participant replaces a remote one with the
        // same identity.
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
    // Hues repeat once the palette is used up: the position equal to its size gets the first hue
    // again. Positions must not be negative, since the cast would turn them into huge values.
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
