#pragma once

#include "call/CallParticipant.h"
#include "share/ScreenShare.h"

#include <QList>
#include <QString>

#include <variant>

// One tile of the floating panel's row: a participant, or a screen share
// drawn in its owner's colour.
struct FloatingTileItem
{
    struct Share
    {
        ScreenShare share;
        double hue = 0;

        bool operator==(const Share &) const = default;
    };

    // The hue of a share whose owner is not in the roster.
    static constexpr double kUnknownOwnerHue = 200;
    static inline const QString kSharePrefix = QStringLiteral("screen:");

    std::variant<CallParticipant, Share> content;

    // Every participant in roster order, then every share in its order.
    static QList<FloatingTileItem> row(const QList<CallParticipant> &participants, const QList<ScreenShare> &shares);

    // Stable across roster changes, so a tile keeps its view.
    QString id() const;
    bool isShare() const { return std::holds_alternative<Share>(content); }
    const CallParticipant *participant() const { return std::get_if<CallParticipant>(&content); }
    const Share *share() const { return std::get_if<Share>(&content); }

    bool operator==(const FloatingTileItem &) const = default;
};
