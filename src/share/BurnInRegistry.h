#pragma once

#include <QHash>
#include <QString>

#include <chrono>

// The shares whose sharer draws the annotations into the shared picture
// itself, so that others' strokes over it would show twice.
struct BurnInRegistry
{
    // An announcement that is not renewed lapses after this, so a sharer that
    // went away without saying so does not hide others' strokes for good.
    static constexpr std::chrono::milliseconds kClaimLifetime {5000};

    // Share id to the time of its latest announcement, on the call's steady
    // clock.
    QHash<QString, std::chrono::milliseconds> claims;

    bool isClaimed(const QString &shareId, std::chrono::milliseconds at) const
    {
        const auto claim = claims.constFind(shareId);
        return claim != claims.cend() && at - *claim < kClaimLifetime;
    }
};
