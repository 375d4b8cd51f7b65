/*
 * Paints one picture scaled to its item, and asks for a repaint when setImage brings a different
 * one.
 */
#include "ui/sharestage/ShareThumbnail.h"

#include <QPainter>

ShareThumbnail::ShareThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ShareThumbnail::setImage(const QImage &image)
{
    if (image == m_image) {
        return;
    }
    m_image = image;
    update();
    emit imageChanged();
}

void ShareThumbnail::paint(QPainter *painter)
{
    if (m_image.isNull()) {
        return;
    }
    // A 200 by 100 picture in a 100 by 100 item becomes 100 by 50, drawn from (0, 25).
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}
