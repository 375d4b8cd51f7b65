/*
 * Turns strokes with normalised points into painted curves inside a content rectangle, with no
 * state between calls. paint takes each stroke's opacity and colour and hands it to paintStroke,
 * which places the points and draws a dot or a line; a line is first thinned by uncrowded and then
 * cut into curves by smoothedRuns. reach and settledPoints answer questions about the same
 * geometry without painting, so they must follow the same widths, margins and spacing as the
 * painting code.
 */
#include "ui/sharestage/StrokePainting.h"

#include "foundation/OKLCH.h"
#include "foundation/PlendixColor.h"
#include "share/StrokeStore.h"
#include "ui/kit/DrawingColor.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace StrokePainting {

namespace {

double seconds(Time length)
{
    return std::chrono::duration<double>(length).count();
}

double fraction(double offset, double length)
{
    const double value = offset / length;
    // Zero over zero is NaN, which clamp would pass through, so it becomes 0. An offset of 150 in
    // 200 gives 0.75, and one of -10 gives 0.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

void paintDot(QPainter &painter, QPointF centre, double width, const QColor &colour, double opacity)
{
    // The halo is a larger disc under the dot, showing kHaloWidth beyond it on each side.
    const double haloSide = width + 2 * kHaloWidth;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(kHaloOpacity * opacity)));
    painter.drawEllipse(QRectF(centre.x() - haloSide / 2, centre.y() - haloSide / 2, haloSide, haloSide));
    QColor fill = colour;
    fill.setAlphaF(static_cast<float>(opacity));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(centre.x() - width / 2, centre.y() - width / 2, width, width));
}

// A stroke is painted in runs of a few segments, each a path of its own:
// the rasteriser's time for one path grows with the square of its edges on a
// line, and one zigzag a peer sent froze the call for seconds. Where runs of
// one stroke cross, their halos darken a little more, as two strokes' do.
void paintLine(QPainter &painter, const QList<QPointF> &points, double width, const QColor &colour, double opacity)
{
    QList<QPainterPath> runs = smoothedRuns(uncrowded(points, width));
    // Where only part is painted again, as the end of a stroke being drawn,
    // runs wholly outside it are left: outlining them costs as much as
    // filling them.
    if (painter.hasClipping()) {
        // Half the halo pen's width plus a pixel for antialiasing. A curve stays within the box of
        // its control points, so the widened box misses no run that would paint inside the clip.
        const double margin = width / 2 + kHaloWidth + 1;
        const QRectF clip = painter.clipBoundingRect();
        runs.removeIf([&](const QPainterPath &run) {
            return !run.controlPointRect().adjusted(-margin, -margin, margin, margin).intersects(clip);
        });
    }
    painter.setBrush(Qt::NoBrush);
    QPen halo(QColor::fromRgbF(0, 0, 0, static_cast<float>(kHaloOpacity * opacity)), width + 2 * kHaloWidth,
              Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    halo.setMiterLimit(10);
    // All halos go down before any line. Finishing run by run would lay the next halo over the end
    // of the line already drawn.
    for (const QPainterPath &run : runs) {
        painter.strokePath(run, halo);
    }
    QColor line = colour;
    line.setAlphaF(static_cast<float>(opacity));
    QPen pen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    for (const QPainterPath &run : runs) {
        painter.strokePath(run, pen);
    }
}

} // namespace

double opacity(const Stroke &stroke, Time now)
{
    // A stroke not yet settled does not age at all.
    if (!stroke.settledAt) {
        return 1.0;
    }
    Time age = now - *stroke.settledAt;
    if (!stroke.isComplete) {
        if (age < StrokeStore::kUnfinishedGrace) {
            return 1.0;
        }
        // The grace is taken off the age, so an unfinished stroke then goes through the same full
        // showing and fade as a complete one, only later.
        age -= StrokeStore::kUnfinishedGrace;
    }
    if (age <= StrokeStore::kFullyShownLength) {
        return 1.0;
    }
    // Falls evenly from 1: half of kFadeLength into the fade gives 0.5, and past its end the
    // negative value is raised to 0.
    return std::max(0.0, 1.0 - seconds(age - StrokeStore::kFullyShownLength) / seconds(StrokeStore::kFadeLength));
}

double lineWidth(double widthFactor, double contentWidth)
{
    // A factor of 0.005 on content 800 wide gives 4; small content would make lines vanish without
    // the lower limit.
    return std::max(widthFactor * contentWidth, kThinnestLine);
}

QPointF place(DrawingPoint point, const QRectF &content)
{
    // In content 400 by 200 at (100, 50), the point (0.25, 0.5) lands on (200, 150). normalised
    // goes the other way, but holds positions outside the content to its edge.
    return {content.x() + point.x * content.width(), content.y() + point.y * content.height()};
}

DrawingPoint normalised(QPointF point, const QRectF &content)
{
    // Written as a negated comparison so that a NaN size is caught along with zero and negative
    // ones.
    if (!(content.width() > 0) || !(content.height() > 0)) {
        return {};
    }
    return {fraction(point.x() - content.x(), content.width()), fraction(point.y() - content.y(), content.height())};
}

QList<QPointF> uncrowded(const QList<QPointF> &points, double width)
{
    const double step = std::max(kSmallestStep, width * kCrowdedWidthShare);
    QList<QPointF> kept;
    for (const QPointF &point : points) {
        // Distance is measured from the last point kept, not the one before, so many tiny moves
        // add up and are not all lost. With a step of 2, points at 0, 1, 2 and 3 leave 0 and 2,
        // and the end at 3 is added below.
        if (kept.isEmpty() || QLineF(kept.last(), point).length() >= step) {
            kept.append(point);
        }
    }
    // The stroke must end where the pen is, even closer than a step. The first point is always
    // kept, so kept has a last one here.
    if (!points.isEmpty() && kept.last() != points.last()) {
        kept.append(points.last());
    }
    return kept;
}

QList<QPainterPath> smoothedRuns(const QList<QPointF> &points, qsizetype segmentsPerRun)
{
    QList<QPainterPath> runs;
    if (points.isEmpty()) {
        return runs;
    }
    QPainterPath run;
    run.moveTo(points.first());
    qsizetype segments = 0;
    const auto endRunAt = [&](QPointF end) {
        if (++segments == segmentsPerRun) {
            runs.append(run);
            // The next run starts where this one ended, so the cut leaves no gap in the line.
            run = QPainterPath();
            run.moveTo(end);
            segments = 0;
        }
    };
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        // Inner points only steer the curve, which passes through the midpoints between them.
        // Points A, B, C, D give a curve by B to the middle of BC, one by C to the middle of CD
        // and a straight line to D; at two segments a run, that line is a run of its own.
        const QPointF end = (points.at(i) + points.at(i + 1)) / 2;
        run.quadTo(points.at(i), end);
        endRunAt(end);
    }
    if (points.size() > 1) {
        run.lineTo(points.last());
        ++segments;
    }
    // A single point has no segment but still yields one run, holding just its start.
    if (segments > 0 || runs.isEmpty()) {
        runs.append(run);
    }
    return runs;
}

QColor colour(const Stroke &stroke, const QHash<QString, double> &hues)
{
    // A colour the stroke carries wins over its author's hue; an author missing from hues gets
    // kUnknownHue.
    if (stroke.color) {
        return drawingColor(PlendixColor::fromHex(*stroke.color));
    }
    return drawingColor(OKLCH::color(kLightness, kChroma, hues.value(stroke.authorIdentity, kUnknownHue)));
}

std::optional<QString> penColour(std::optional<double> hue)
{
    if (!hue) {
        return std::nullopt;
    }
    // The same lightness and chroma as the fallback in colour(), so one hue leads both to the same
    // base colour.
    return OKLCH::color(kLightness, kChroma, *hue).hex;
}

QList<Stroke> shown(const QList<Stroke> &shareStrokes, const QString &shareId, const BurnInRegistry &burnIn,
                    const std::optional<QString> &localIdentity, Time now)
{
    if (!burnIn.isClaimed(shareId, now)) {
        return shareStrokes;
    }
    QList<Stroke> own;
    for (const Stroke &stroke : shareStrokes) {
        // While the share is claimed only the local user's strokes are returned; without a local
        // identity that is none.
        if (localIdentity && stroke.authorIdentity == *localIdentity) {
            own.append(stroke);
        }
    }
    return own;
}

qsizetype settledPoints(const Stroke &stroke, const QRectF &content)
{
    // The points uncrowded() keeps stay kept as points are added; the curve
    // changes from the midpoint after the last but one of them.
    const double step = std::max(kSmallestStep, lineWidth(stroke.widthFactor, content.width()) * kCrowdedWidthShare);
    // Indices into stroke.points, chosen by the same rule as uncrowded(). The end point it adds is
    // left out, because it may be dropped again when the stroke grows.
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < stroke.points.size(); ++i) {
        if (kept.isEmpty()
            || QLineF(place(stroke.points.at(kept.last()), content), place(stroke.points.at(i), content)).length()
                >= step) {
            kept.append(i);
        }
    }
    // With points 0, 3 and 7 kept the answer is 3; with fewer than two kept, nothing is settled
    // beyond the start.
    return kept.size() < 2 ? 0 : kept.at(kept.size() - 2);
}

QRectF reach(const Stroke &stroke, const QRectF &content)
{
    if (stroke.points.isEmpty()) {
        return {};
    }
    // Both corners start at the first point; starting from zero would stretch the box to the
    // origin.
    QPointF least = place(stroke.points.first(), content);
    QPointF most = least;
    for (const DrawingPoint &point : stroke.points) {
        const QPointF placed = place(point, content);
        least = {std::min(least.x(), placed.x()), std::min(least.y(), placed.y())};
        most = {std::max(most.x(), placed.x()), std::max(most.y(), placed.y())};
    }
    // Antialiasing reaches a pixel past the halo.
    const double margin = lineWidth(stroke.widthFactor, content.width()) / 2 + kHaloWidth + 1;
    return QRectF(least, most).adjusted(-margin, -margin, margin, margin);
}

void paintStroke(QPainter &painter, const Stroke &stroke, const QRectF &content, const QColor &colour, double opacity)
{
    if (stroke.points.isEmpty()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = lineWidth(stroke.widthFactor, content.width());
    // Placed before thinning, because uncrowded measures its step in the painter's units, not in
    // fractions of the content.
    QList<QPointF> placed;
    placed.reserve(stroke.points.size());
    for (const DrawingPoint &point : stroke.points) {
        placed.append(place(point, content));
    }
    // One point makes a path with no segment to stroke, so it is drawn as a disc.
    if (placed.size() == 1) {
        paintDot(painter, placed.first(), width, colour, opacity);
    } else {
        paintLine(painter, placed, width, colour, opacity);
    }
}

void paint(QPainter &painter, const QList<Stroke> &strokes, const QRectF &content, Time now,
           const QHash<QString, double> &hues)
{
    // List order is painting order, so later strokes lie over earlier ones; fully faded strokes
    // cost no path work.
    for (const Stroke &stroke : strokes) {
        const double shownOpacity = opacity(stroke, now);
        if (shownOpacity > 0) {
            paintStroke(painter, stroke, content, colour(stroke, hues), shownOpacity);
        }
    }
}

} // namespace StrokePainting
