/*
 * Paints a background picture scaled to fill an item with rounded corners. A change of source, or
 * of revision for the custom source, goes through reload, which fetches a thumbnail into m_picture
 * and asks for a repaint. paint then takes the centred part that fillingCrop works out. Presets
 * come from a cache shared by all items, while the custom picture is loaded anew each time.
 */
#include "ui/settingswindow/BackgroundThumbnail.h"

#include "effects/BackgroundLibrary.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage thumbnail(const QImage &picture)
{
    // Small pictures are kept as they are, never enlarged; one of 1920 by 1080 becomes 480 by 270.
    if (picture.isNull() || picture.width() <= BackgroundThumbnail::kThumbnailWidth) {
        return picture;
    }
    return picture.scaledToWidth(BackgroundThumbnail::kThumbnailWidth, Qt::SmoothTransformation);
}

// The presets are drawn by the application and never change, so each is
// drawn once per run.
QImage presetThumbnail(const QString &id)
{
    static QHash<QString, QImage> drawn;
    const auto found = drawn.constFind(id);
    if (found != drawn.constEnd()) {
        return *found;
    }
    const QImage picture = thumbnail(BackgroundLibrary::presetImage(id));
    // An empty result is not kept, so the next request for that id tries again.
    if (!picture.isNull()) {
        drawn.insert(id, picture);
    }
    return picture;
}

} // namespace

BackgroundThumbnail::BackgroundThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BackgroundThumbnail::setSource(const QString &source)
{
    if (m_source != source) {
        m_source = source;
        // Handlers of this signal still see the old picture; pictureChanged follows once reload
        // has replaced it.
        emit sourceChanged();
        reload();
    }
}

void BackgroundThumbnail::setRevision(int revision)
{
    if (m_revision != revision) {
        m_revision = revision;
        emit revisionChanged();
        // The revision matters only for the custom picture; presets never change, so they skip the
        // reload.
        if (m_source == BackgroundLibrary::kCustomSource) {
            reload();
        }
    }
}

void BackgroundThumbnail::setRadius(double radius)
{
    if (m_radius != radius) {
        m_radius = radius;
        emit radiusChanged();
        update();
    }
}

void BackgroundThumbnail::reload()
{
    const bool hadPicture = hasPicture();
    m_picture = m_source == BackgroundLibrary::kCustomSource ? thumbnail(BackgroundLibrary::loadCustomImage())
                                                             : presetThumbnail(m_source);
    // Silent only when there was no picture before and there is none now. Swapping one picture for
    // another still signals, although hasPicture stays true.
    if (hadPicture || hasPicture()) {
        emit pictureChanged();
    }
    update();
}

QRectF BackgroundThumbnail::fillingCrop(QSizeF picture, QSizeF target)
{
    if (picture.isEmpty() || target.isEmpty()) {
        return {};
    }
    // The larger ratio makes the picture cover the target both ways. For 480 by 270 on 160 by 160
    // the ratios are 0.333 and 0.593; dividing the target by 0.593 gives a 270 by 270 part
    // starting at 105, 0.
    const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return {QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown};
}

void BackgroundThumbnail::paint(QPainter *painter)
{
    const QRectF crop = fillingCrop(m_picture.size(), size());
    // Empty when there is no picture or the item has no area.
    if (crop.isEmpty()) {
        return;
    }
    painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(0, 0), size()), m_radius, m_radius);
    // The clip has to be set before drawing, as it is what rounds the corners.
    painter->setClipPath(corners);
    painter->drawImage(QRectF(QPointF(0, 0), size()), m_picture, crop);
}
