#pragma once

#include "share/BurnInRegistry.h"
#include "share/DrawingPayload.h"
#include "share/Stroke.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>

class QPainter;

// How strokes look over a shared picture and how a pointer on it becomes a
// stroke point. The content rectangle is where the picture shows inside the
// view; stroke points are fractions of it.
namespace StrokePainting {

// The user's width choice times this is a stroke's width as a fraction of
// the shown picture's width.
constexpr double kWidthScale = 0.0038;
// No stroke is drawn thinner, however small the picture shows.
constexpr double kThinnestLine = 2.0;
// Segments of a stroke painted as one path; see paint().
constexpr qsizetype kSegmentsPerRun = 16;
// Points of a line closer to the last one kept than this share of its width,
// or than kSmallestStep view points, add nothing the round line shows.
constexpr double kCrowdedWidthShare = 0.25;
constexpr double kSmallestStep = 1.0;
// The dark edge around every line and dot, each side.
constexpr double kHaloWidth = 1.5;
constexpr double kHaloOpacity = 0.4;
// Strokes without a colour of their own take their author's hue at this
// lightness and chroma; an author no longer in the call gets kUnknownHue.
constexpr double kLightness = 0.72;
constexpr double kChroma = 0.19;
constexpr double kUnknownHue = 200;

using Time = std::chrono::milliseconds;

// 1 while the stroke shows fully, falling to 0 over its fade; 0 once gone.
double opacity(const Stroke &stroke, Time now);
// In view points.
double lineWidth(double widthFactor, double contentWidth);
QPointF place(DrawingPoint point, const QRectF &content);
// Clamped into the picture, so a drag beyond it draws along its edge; an
// empty picture gives the top left corner.
DrawingPoint normalised(QPointF point, const QRectF &content);
// The points a line of that width is drawn through: the first, the last,
// and those in between not crowding the one kept before.
QList<QPointF> uncrowded(const QList<QPointF> &points, double width);
// A curve through the midpoints between the points, from the first to
// exactly the last (two points make a straight segment), cut into paths of
// at most segmentsPerRun segments, each starting where the one before ended.
QList<QPainterPath> smoothedRuns(const QList<QPointF> &points, qsizetype segmentsPerRun = kSegmentsPerRun);
// hues: participant identity to hue, in degrees.
QColor colour(const Stroke &stroke, const QHash<QString, double> &hues);
// The colour text the local user's strokes are sent with; none for the
// automatic colour.
std::optional<QString> penColour(std::optional<double> hue);

// The strokes worth painting, in store order. While the share's sharer draws
// the annotations into its picture, only the local user's own remain, and
// none without a local identity.
QList<Stroke> shown(const QList<Stroke> &shareStrokes, const QString &shareId, const BurnInRegistry &burnIn,
                    const std::optional<QString> &localIdentity, Time now);

// How many of the stroke's first points it is painted the same through,
// whatever points are added after them: a longer stroke's painting differs
// only within the reach of the points from there on.
qsizetype settledPoints(const Stroke &stroke, const QRectF &content);

// One stroke with its halo; nothing for a stroke without points.
void paintStroke(QPainter &painter, const Stroke &stroke, const QRectF &content, const QColor &colour, double opacity);
// All that paintStroke may touch, in view points; empty for a stroke
// without points.
QRectF reach(const Stroke &stroke, const QRectF &content);

// Later strokes over earlier ones.
void paint(QPainter &painter, const QList<Stroke> &strokes, const QRectF &content, Time now,
           const QHash<QString, double> &hues);

} // namespace StrokePainting
