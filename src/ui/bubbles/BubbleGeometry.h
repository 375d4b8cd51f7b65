#pragma once

#include "foundation/PlendixColor.h"

#include <QDateTime>
#include <QList>
#include <QPointF>

// One bubble's drawing: its size, its owner's hue and what the owner is doing.
// Every length a bubble draws follows from the diameter, and every colour
// from the hue, so participants of different hues differ in both colour and
// the turn of their ring.
struct BubbleGeometry
{
    struct Stop
    {
        double location = 0;
        PlendixColor color;
        double opacity = 1;

        bool operator==(const Stop &) const = default;
    };

    // A sweep around the centre, starting at startAngle degrees (from the
    // rightward direction, turning clockwise) and running clockwise.
    struct ConicGradient
    {
        double startAngle = 0;
        QList<Stop> stops;
    };

    // Centre in unit coordinates of the filled shape (x from the left, y from
    // the top), radius in points.
    struct RadialGradient
    {
        QPointF centre;
        double radius = 0;
        QList<Stop> stops;
    };

    double diameter = 0;
    double hue = 0;
    bool isHighlighted = false;
    bool isSpeaking = false;
    // Phase of the speaking pulse, 0 to 1.
    double pulse = 0;

    // (hue + offset) modulo 360, as a floating-point remainder kept positive.
    static double turned(double hue, double offset);
    // The pulse a speaking bubble shows at a moment: one cycle every π/2 s,
    // in step across every bubble on screen.
    static double pulseAt(const QDateTime &moment);

    ConicGradient ringGradient() const;
    RadialGradient fillGradient() const;
    // The shade under the name shown over the face on hover.
    RadialGradient hoverShade() const;

    // The band of the ring disc left around the face.
    double ringWidth() const;
    // How far the glow reaches beyond the disc on every side.
    double auraSpread() const;
    double auraExtent() const { return diameter + 2 * auraSpread(); }
    // The glow as a gradient over a circle of auraExtent.
    RadialGradient auraGradient() const;

    // The microphone and muted-for-you chips, and the inset of their centres
    // from the square's edges that puts them on the rim at 45°.
    double rimChipDiameter() const;
    double rimChipInset() const;
    double screenChipDiameter() const;
    double statusIconSize() const;
    double handFontSize() const;
    double reactionFontSize() const;
    double labelFontSize() const;
    // The name shown over the face on hover; an empty name counts as one
    // character.
    double hoverNameFontSize(qsizetype nameLength) const;
};
