#pragma once

#include "platform/mediaroom/MediaParticipant.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <optional>

// One screen or window shared into the call, by anybody, the local user
// included.
struct ScreenShare
{
    static constexpr int kMostPerParticipant = 3;

    QString id; // the publication's sid; drawing and pinning name the share by it
    QString participantIdentity;
    QString participantName;
    // Tells the share apart from the same participant's others; empty for
    // a participant's only share.
    QString label;
    // Views look the track up by this id rather than holding the object, so
    // a track received again under the same id keeps showing.
    QString trackId;
    QPointer<MediaVideoTrack> track;
    std::optional<QSizeF> dimensions;

    // The shares of the given participants, grouped in their order; the
    // service's own participants share nothing worth showing.
    static QList<ScreenShare> shares(const QList<MediaParticipant> &participants);
    // The label of the share at position among one participant's listed
    // shares, given their track names in listing order.
    static QString describe(const QList<std::optional<QString>> &ownTrackNames, qsizetype position);

    // The track object itself is not compared: a replacement with the same
    // id changes nothing anybody sees.
    bool operator==(const ScreenShare &other) const;
};
