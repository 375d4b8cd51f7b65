#pragma once

#include "share/DrawingPayload.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// One stroke drawn over a screen share, as far as its messages have arrived.
struct Stroke
{
    QString id; // chosen by its author
    QString shareId;
    QString authorIdentity;
    double widthFactor = 0.0;
    // None: coloured from the author's hue.
    std::optional<QString> color;
    // In arrival order.
    QList<DrawingPoint> points;
    bool isComplete = false;
    // When its latest message was applied, on the call's steady clock; a
    // stroke without it never fades.
    std::optional<std::chrono::milliseconds> settledAt;

    bool operator==(const Stroke &) const = default;
};
