#pragma once

#include "share/Stroke.h"
#include "ui/share/StrokePainting.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QString>

class QPainter;

// The strokes of one canvas, each rasterised once into a picture of its own
// and from then on laid down at its fade: a frame costs a copy per stroke
// shown, not the rasterising, which grows with a stroke's points and
// crossings and took whole frames for one peer's strokes. A stroke is
// rasterised again only once its points, width, colour or place change, as
// those of the stroke still being drawn do.
class StrokePictures
{
public:
    // Later strokes over earlier ones, as StrokePainting::paint() lays them.
    // Pictures of strokes no longer shown are let go.
    void paint(QPainter &painter, const QList<Stroke> &strokes, const QRectF &content, StrokePainting::Time now,
               const QHash<QString, double> &hues);

    // How many times a stroke was rasterised, over this object's life.
    quint64 rasterisedCount() const { return m_rasterisedCount; }

private:
    struct Picture
    {
        QList<DrawingPoint> points;
        double widthFactor = 0;
        QColor colour;
        QRectF content;
        qreal pixelRatio = 1;
        QImage image;
        // Where the picture's top left lands, in whole device pixels, so
        // that laying it down moves no edge off the pixel grid.
        QPoint origin;

        bool shows(const Stroke &stroke, const QColor &colour, const QRectF &content, qreal pixelRatio) const;
    };

    // previous: the stroke's picture before, whose pixels may be reused.
    Picture rasterised(const Stroke &stroke, const QColor &colour, const QRectF &content, const QRect &device,
                       qreal pixelRatio, QImage previous);

    QHash<QString, Picture> m_pictures;
    quint64 m_rasterisedCount = 0;
};
