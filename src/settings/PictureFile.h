#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Reads the picture files people choose (an avatar, a camera background):
// every type Qt reads, and HEIC where the build has libheif.
namespace PictureFile {

struct Limits
{
    // A picture with more pixels is refused before it is decoded, whatever
    // the file claims.
    qint64 maxPixels = 0;
    // Larger pictures are decoded at a reduced size with at most this many
    // pixels on their longer side; zero keeps every picture at its own size.
    int longestSide = 0;
};

// Lower-case format names, as QImageReader names them, with "heic" and
// "heif" when this build reads them.
QList<QByteArray> readableFormats();

// The picture in the file, when its content is one of the `accepted`
// formats: upright by its orientation tag, within the limits, and at its own
// pixels whatever its name says of screen density ("@2x"). Null when the file
// holds no such picture.
QImage read(const QString &path, const QList<QByteArray> &accepted, Limits limits);

} // namespace PictureFile
