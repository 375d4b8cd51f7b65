#include "ui/share/StrokePictures.h"

#include <QPaintDevice>
#include <QPainter>

namespace {

// Stroke ids are their authors' choice, so only the pair names one.
QString pictureKey(const Stroke &stroke)
{
    return stroke.authorIdentity + QChar(0) + stroke.id;
}

} // namespace

bool StrokePictures::Picture::shows(const Stroke &stroke, const QColor &strokeColour, const QRectF &shownContent,
                                    qreal shownPixelRatio) const
{
    return points == stroke.points && widthFactor == stroke.widthFactor && colour == strokeColour
        && content == shownContent && pixelRatio == shownPixelRatio;
}

void StrokePictures::paint(QPainter &painter, const QList<Stroke> &strokes, const QRectF &content,
                           StrokePainting::Time now, const QHash<QString, double> &hues)
{
    const qreal pixelRatio = painter.device()->devicePixelRatioF();
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    QHash<QString, Picture> kept;
    for (const Stroke &stroke : strokes) {
        const double opacity = StrokePainting::opacity(stroke, now);
        if (!(opacity > 0) || stroke.points.isEmpty()) {
            continue;
        }
        const QString key = pictureKey(stroke);
        const QColor colour = StrokePainting::colour(stroke, hues);
        Picture picture = m_pictures.take(key);
        if (!picture.shows(stroke, colour, content, pixelRatio)) {
            picture = rasterised(stroke, colour, content, device, pixelRatio, std::move(picture.image));
        }
        if (!picture.image.isNull()) {
            painter.save();
            painter.setOpacity(opacity);
            painter.drawImage(QPointF(picture.origin) / pixelRatio, picture.image);
            painter.restore();
        }
        kept.insert(key, std::move(picture));
    }
    m_pictures = std::move(kept);
}

StrokePictures::Picture StrokePictures::rasterised(const Stroke &stroke, const QColor &colour, const QRectF &content,
                                                   const QRect &device, qreal pixelRatio, QImage previous)
{
    ++m_rasterisedCount;
    Picture picture {stroke.points, stroke.widthFactor, colour, content, pixelRatio, {}, {}};
    const QRectF reach = StrokePainting::reach(stroke, content);
    const QRect pixels
        = QRectF(reach.topLeft() * pixelRatio, reach.size() * pixelRatio).toAlignedRect().intersected(device);
    if (pixels.isEmpty()) {
        return picture;
    }
    picture.origin = pixels.topLeft();
    // A growing stroke's picture mostly keeps its size, and taking a new one
    // of a whole screen's size costs as much as painting a long stroke.
    picture.image = previous.size() == pixels.size() && previous.devicePixelRatio() == pixelRatio
        ? std::move(previous)
        : QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    picture.image.setDevicePixelRatio(pixelRatio);
    picture.image.fill(Qt::transparent);
    QPainter onPicture(&picture.image);
    onPicture.translate(-QPointF(pixels.topLeft()) / pixelRatio);
    StrokePainting::paintStroke(onPicture, stroke, content, colour, 1.0);
    return picture;
}
