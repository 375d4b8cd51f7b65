/*
 * Shows a still image or a track's frames through the same path: the frame inbox hands a frame to
 * setImage(), which stores it, signals and asks for a repaint, and paint() draws whatever m_image
 * then holds. The ShownSizeReport follows the same track and is updated when the item's size,
 * visibility, scene or pixel ratio changes.
 */
#include "ui/bubbles/CirclePicture.h"

#include "platform/mediaroom/MediaVideoTrack.h"
#include "ui/kit/VideoTrackView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

CirclePicture::CirclePicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CirclePicture::setImage(const QImage &image)
{
    // Equal images stop here, so clearing an already empty picture neither signals nor repaints.
    if (image == m_image) {
        return;
    }
    m_image = image;
    emit imageChanged();
    update();
}

QObject *CirclePicture::track() const
{
    return m_track.data();
}

void CirclePicture::setTrack(QObject *track)
{
    // An object of another type casts to null and so clears the track.
    auto *videoTrack = qobject_cast<MediaVideoTrack *>(track);
    if (videoTrack == m_track) {
        return;
    }
    m_track = videoTrack;
    // The old track's last picture goes before the new one is followed; hasPicture is then false
    // until a frame arrives.
    setImage({});
    m_frames.follow(m_track);
    m_shown.follow(m_track);
    emit trackChanged();
}

void CirclePicture::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    m_shown.update();
}

void CirclePicture::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        m_shown.update();
    }
}

void CirclePicture::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored) {
        return;
    }
    m_mirrored = mirrored;
    emit mirroredChanged();
    update();
}

void CirclePicture::setFill(bool fill)
{
    if (fill == m_fill) {
        return;
    }
    m_fill = fill;
    emit fillChanged();
    update();
}

void CirclePicture::setShadeHeight(double height)
{
    if (height == m_shadeHeight) {
        return;
    }
    m_shadeHeight = height;
    emit shadeHeightChanged();
    update();
}

void CirclePicture::paint(QPainter *painter)
{
    if (m_image.isNull()) {
        return;
    }
    const QRectF area = boundingRect();
    QPainterPath circle;
    circle.addEllipse(area);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip is set before save(), so it outlives restore() and also cuts the shade to the
    // circle.
    painter->setClipPath(circle);
    painter->save();
    if (m_mirrored) {
        // Reflects about the vertical centre line: in an item 100 wide, x = 10 is drawn at 90.
        painter->translate(area.center().x() * 2, 0);
        painter->scale(-1, 1);
    }
    const VideoTrackView::Placement placement = VideoTrackView::place(m_image.size(), area.size(), m_fill);
    painter->drawImage(placement.target.translated(area.topLeft()), m_image, placement.source);
    painter->restore();
    if (m_shadeHeight > 0) {
        const QRectF shade(area.left(), area.bottom() - m_shadeHeight, area.width(), m_shadeHeight);
        QLinearGradient gradient(shade.bottomLeft(), shade.topLeft());
        gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.7f));
        gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
        painter->fillRect(shade, gradient);
    }
}
