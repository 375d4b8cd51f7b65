#include "settings/PictureFile.h"

#if PLENDIX_HEIC
#include "settings/HeifPicture.h"
#endif

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

bool fits(QSize size, qint64 maxPixels)
{
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= maxPixels;
}

QImage readWithQt(const QString &path, const QList<QByteArray> &accepted, PictureFile::Limits limits)
{
    QImageReader reader(path);
    if (!accepted.contains(reader.format().toLower())) {
        return {};
    }
    const QSize size = reader.size();
    if (!fits(size, limits.maxPixels)) {
        return {};
    }
    if (limits.longestSide > 0 && std::max(size.width(), size.height()) > limits.longestSide) {
        reader.setScaledSize(size.scaled(limits.longestSide, limits.longestSide, Qt::KeepAspectRatio));
    }
    // Formats that cannot decode at a reduced size hold the whole picture
    // first: up to four bytes for each pixel the bound lets through.
    reader.setAllocationLimit(int((limits.maxPixels * 4 + kMegabyte - 1) / kMegabyte));
    // A phone keeps a portrait photo lying on its side, with a tag saying so.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // Qt reads "@2x" in a file name as a picture for a denser screen, which
    // the painter would then draw at half its size.
    image.setDevicePixelRatio(1);
    return image;
}

#if PLENDIX_HEIC
// Far more than the largest picture the bounds let through takes as HEIC.
constexpr qint64 kMaxHeifFileBytes = 256 * kMegabyte;

std::optional<QImage> readHeif(const QString &path, const QList<QByteArray> &accepted, PictureFile::Limits limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !HeifPicture::recognises(file.peek(HeifPicture::kHeadBytes))) {
        return std::nullopt;
    }
    if (!accepted.contains("heic") || file.size() > kMaxHeifFileBytes) {
        return QImage();
    }
    return HeifPicture::decode(file.readAll(), limits.maxPixels, limits.longestSide);
}
#endif

} // namespace

QList<QByteArray> PictureFile::readableFormats()
{
    QList<QByteArray> formats = QImageReader::supportedImageFormats();
#if PLENDIX_HEIC
    formats.append({"heic", "heif"});
#endif
    return formats;
}

QImage PictureFile::read(const QString &path, const QList<QByteArray> &accepted, Limits limits)
{
#if PLENDIX_HEIC
    if (std::optional<QImage> heif = readHeif(path, accepted, limits)) {
        return *heif;
    }
#endif
    return readWithQt(path, accepted, limits);
}
