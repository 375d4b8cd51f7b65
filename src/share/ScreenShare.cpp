/*
 * Builds the list of screen shares from the participants' track publications. For each
 * participant, sharesOf filters the screen-share tracks, sorts and cuts them, and then labels each
 * by its position among those kept. The labels come from describe, which turns the descriptor
 * chosen by ShareName into text. Entries are snapshots, and operator== tells whether a rebuilt one
 * differs in anything shown.
 */
#include "share/ScreenShare.h"

#include "service/HiddenIdentity.h"
#include "share/ShareName.h"

#include <algorithm>

namespace {

QList<ScreenShare> sharesOf(const MediaParticipant &participant)
{
    if (isHiddenIdentity(participant.identity)) {
        return {};
    }
    QList<MediaTrackPublication> publications;
    std::copy_if(participant.tracks.cbegin(), participant.tracks.cend(), std::back_inserter(publications),
                 [](const MediaTrackPublication &track) { return track.source == MediaTrackSource::screenShare; });
    // Sorting by sid makes order and labels independent of the order in which tracks are listed.
    // It must precede the cut: sids d, b, a, c keep a, b, c.
    std::stable_sort(publications.begin(), publications.end(),
                     [](const MediaTrackPublication &a, const MediaTrackPublication &b) { return a.sid < b.sid; });
    // The minimum is needed because first() must not be asked for more elements than the list has.
    publications = publications.first(std::min<qsizetype>(publications.size(), ScreenShare::kMostPerParticipant));

    QList<std::optional<QString>> names;
    // Names are collected after the sort and the cut, so a position means the same share in both
    // lists and dropped shares do not influence the labels.
    for (const MediaTrackPublication &publication : publications) {
        names.append(publication.name);
    }
    const QString name = participant.name.isEmpty() ? participant.identity : participant.name;
    QList<ScreenShare> shares;
    for (qsizetype position = 0; position < publications.size(); ++position) {
        const MediaTrackPublication &publication = publications.at(position);
        const QPointer<MediaVideoTrack> track = publication.videoTrack;
        // A publication may have no track object yet. The share is still listed, with an empty
        // trackId and no dimensions.
        const std::optional<QSize> size = track ? track->dimensions() : std::nullopt;
        shares.append(ScreenShare {
            .id = publication.sid,
            .participantIdentity = participant.identity,
            .participantName = name,
            .label = ScreenShare::describe(names, position),
            .trackId = track ? track->sid() : QString(),
            .track = track,
            .dimensions = size ? std::optional(QSizeF(*size)) : std::nullopt,
        });
    }
    return shares;
}

QString surfaceWord(ShareSurface surface)
{
    switch (surface) {
    case ShareSurface::monitor: return QStringLiteral("Screen ");
    case ShareSurface::window: return QStringLiteral("Window ");
    case ShareSurface::browser: return QStringLiteral("Tab ");
    }
    return {};
}

} // namespace

QList<ScreenShare> ScreenShare::shares(const QList<MediaParticipant> &participants)
{
    QList<ScreenShare> shares;
    for (const MediaParticipant &participant : participants) {
        shares.append(sharesOf(participant));
    }
    return shares;
}

QString ScreenShare::describe(const QList<std::optional<QString>> &ownTrackNames, qsizetype position)
{
    const ShareName::Descriptor descriptor = ShareName::describe(ownTrackNames, position);
    if (const auto *labelled = std::get_if<ShareName::Labelled>(&descriptor)) {
        // Another client's label may be of any length; it is shown as short as our own.
        return ShareName::truncate(labelled->label);
    }
    if (const auto *bySurface = std::get_if<ShareName::BySurface>(&descriptor)) {
        return surfaceWord(bySurface->surface) + QString::number(bySurface->ordinal);
    }
    if (const auto *byPosition = std::get_if<ShareName::ByPosition>(&descriptor)) {
        return QStringLiteral("Screen ") + QString::number(byPosition->position);
    }
    // A descriptor of no other kind carries nothing to show, so the share goes without a label.
    return {};
}

bool ScreenShare::operator==(const ScreenShare &other) const
{
    return id == other.id && participantIdentity == other.participantIdentity
        && participantName == other.participantName && label == other.label && trackId == other.trackId
        && dimensions == other.dimensions;
}
