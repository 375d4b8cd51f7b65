/*
 * Renders an SVG from the compiled-in resources into a new image. The id is the resource path
 * without its leading ":/", and drawnSize settles the image's size; an unreadable SVG gives a null
 * image.
 */
#include "ui/kit/BundledPictureProvider.h"

#include <QPainter>
#include <QSvgRenderer>

BundledPictureProvider::BundledPictureProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage BundledPictureProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QSvgRenderer renderer(QStringLiteral(":/") + id);
    if (!renderer.isValid()) {
        return {};
    }
    const QSize natural = renderer.defaultSize();
    if (size) {
        *size = natural;
    }
    QImage picture(drawnSize(natural, requestedSize), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the SVG draws nothing.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

QSize BundledPictureProvider::drawnSize(const QSize &natural, const QSize &requested)
{
    if (natural.isEmpty() || (requested.width() <= 0 && requested.height() <= 0)) {
        return natural;
    }
    if (requested.width() <= 0) {
        // With only a height of 24 requested, a 24x12 picture is drawn 48x24.
        return {qRound(qreal(natural.width()) * requested.height() / natural.height()), requested.height()};
    }
    if (requested.height() <= 0) {
        return {requested.width(), qRound(qreal(natural.height()) * requested.width() / natural.width())};
    }
    return requested;
}
