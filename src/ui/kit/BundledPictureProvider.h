#pragma once

#include <QQuickImageProvider>

// Draws the SVG pictures bundled with the program for Image items, as
// "image://bundled/<resource path>", with QSvgRenderer as Qt's own SVG reader
// does. Qt Quick's loading of an image file first asks for every image format
// Qt knows, which loads each installed format plugin: the first screen would
// wait for that.
class BundledPictureProvider : public QQuickImageProvider
{
public:
    static inline const QString kName = QStringLiteral("bundled");

    BundledPictureProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The size a picture of that natural size is drawn at: as requested, a
    // missing width or height following the picture's proportions.
    static QSize drawnSize(const QSize &natural, const QSize &requested);
};
