#pragma once

#include "share/Stroke.h"
#include "ui/sharestage/StrokeLayer.h"
#include "ui/sharestage/StrokePainting.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The strokes of one canvas, each rasterised once rather than every frame:
// rasterising grows with a stroke's points and crossings, and one peer's
// strokes took whole frames. Each author's finished strokes lie in one
// layer, which fades each of them on its own; the stroke an author is still
// drawing has a picture of its own, whose new end is rasterised whenever it
// grows, laid over the layers. What is held stays within a layer per author,
// a picture per author drawing and one frame to fade a layer in, each no
// larger than the canvas, however many strokes there are. Strokes of one
// author lie together: where two authors' strokes cross, the one whose
// author drew first lies under the other's.
class StrokePictures
{
public:
    // Pictures and layers of strokes no longer shown are let go; a change of
    // place or pixel ratio starts them all afresh.
    void paint(QPainter &painter, const QList<Stroke> &strokes, const QRectF &content, StrokePainting::Time now,
               const QHash<QString, double> &hues);

    // How many times a stroke was rasterised, over this object's life.
    quint64 rasterisedCount() const { return m_rasterisedCount; }
    // The pixels kept from one frame to the next.
    qsizetype heldBytes() const;

private:
    struct Picture
    {
        Stroke stroke;
        QColor colour;
        // Null where the stroke lies off the canvas.
        QImage image;
        // Where the picture's top left lands, in whole device pixels, so
        // that laying it down moves no edge off the pixel grid.
        QPoint origin;

        // Whether it is a picture of the stroke as it now is, whatever its fade.
        bool shows(const Stroke &stroke, const QColor &colour) const;
        // Whether the stroke is this one with points added.
        bool grewInto(const Stroke &stroke, const QColor &colour) const;
    };

    struct Author
    {
        StrokeLayer finished;
        std::optional<Picture> drawing;
    };

    void startAfreshIfMoved(const QRectF &content, const QRect &device, qreal pixelRatio);
    // Lays the author's finished strokes into their layer and brings the
    // picture of the one still being drawn up to date; gives the strokes
    // past what the layer holds, to be painted as they are.
    QList<Stroke> follow(Author &author, const QList<Stroke> &strokes, const QHash<QString, double> &hues);
    // before: the stroke's picture from an earlier frame, whose pixels are
    // kept where the stroke is painted the same.
    Picture rasterised(const Stroke &stroke, const QColor &colour, std::optional<Picture> before = {});
    // The whole pixels the canvas has of a reach in view points.
    QRect devicePixels(const QRectF &reach) const;

    QHash<QString, Author> m_authors;
    QRectF m_content;
    QRect m_device;
    qreal m_pixelRatio = 1;
    // Where a layer's fading frame is put together.
    QImage m_scratch;
    quint64 m_rasterisedCount = 0;
};
