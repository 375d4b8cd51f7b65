/*
 * Shows one picture, scaled to cover the item and clipped to the ellipse within its bounds. A new
 * source and a changed pixel size both lead to load, which asks the shared AvatarPictures; the
 * answer comes back through setImage, which asks for a repaint.
 */
#include "ui/kit/AvatarPhoto.h"

#include "ui/kit/AvatarAddress.h"
#include "ui/kit/AvatarPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtMath>

AvatarPhoto::AvatarPhoto(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

AvatarPhoto::~AvatarPhoto() = default;

bool AvatarPhoto::isAllowed(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("qrc")) {
        return address.isValid();
    }
    if (scheme == QLatin1String("http")) {
        return AvatarAddress::isLoopbackHost(address.host());
    }
    return scheme == QLatin1String("data") && address.path().startsWith(QLatin1String("image/"));
}

void AvatarPhoto::setSource(const QUrl &source)
{
    if (m_source == source) {
        return;
    }
    m_source = source;
    emit sourceChanged();
    load();
}

void AvatarPhoto::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Compared in device pixels, so a mere move, or a resize that rounds up to the same size,
    // loads nothing.
    if (shownPixels() != m_loadedPixels) {
        load();
    }
}

QSize AvatarPhoto::shownPixels() const
{
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return QSize(qCeil(width() * scale), qCeil(height() * scale));
}

void AvatarPhoto::load()
{
    const QSize pixels = shownPixels();
    // Only a new address clears the picture at once; after a resize the old one stays up,
    // stretched, until its replacement arrives.
    if (m_source != m_loadedSource) {
        setImage({});
    }
    // Both must be set before the request: a cached picture is answered within the call, and the
    // callback compares against them.
    m_loadedSource = m_source;
    m_loadedPixels = pixels;
    if (m_source.isEmpty() || !isAllowed(m_source) || pixels.isEmpty()) {
        setImage({});
        return;
    }
    // An item no QML engine created has no network here, so it can get only cached or compiled-in
    // pictures.
    QQmlEngine *engine = qmlEngine(this);
    const QUrl source = m_source;
    AvatarPictures::shared().request(engine ? engine->networkAccessManager() : nullptr, source, pixels, this,
                                     [this, source, pixels](const QImage &picture) {
                                         if (source == m_loadedSource && pixels == m_loadedPixels) {
                                             setImage(picture);
                                         }
                                     });
}

void AvatarPhoto::setImage(const QImage &image)
{
    const bool wasLoaded = isLoaded();
    m_image = image;
    if (wasLoaded != isLoaded()) {
        emit loadedChanged();
    }
    update();
}

void AvatarPhoto::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // A 200x100 picture in a 50x50 item becomes 100x50 with its left edge at -25, so the sides are
    // cut evenly.
    const QSizeF filled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                        filled.height());
    QPainterPath circle;
    circle.addEllipse(boundingRect());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(target, m_image);
}
