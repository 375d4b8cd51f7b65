#pragma once

#include "platform/mediaroom/MediaParticipant.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>

// One screen or window shared into the call.
struct ScreenShare
{
    static constexpr int kMostPerParticipant = 3;

    QString id; // the publication's sid
    QString participantIdentity;
    QString participantName;
    QString label;
    QPointer<MediaVideoTrack> track;
    std::optional<QSize> dimensions;

    // The shares of the given participants, in their order; the service's own
    // participants share nothing worth showing.
    static QList<ScreenShare> shares(const QList<MediaParticipant> &participants);

    bool operator==(const ScreenShare &) const = default;
};
