#include "effects/BackgroundLibrary.h"
#include "effects/PresetBackgrounds.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

// A stored picture is at most 1920 × 1920 × 4 bytes (about 15 MB).
constexpr int kReadLimitMegabytes = 32;
// The user's own picture, perhaps of their home: theirs alone to read.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString &account()
{
    static QString userId;
    return userId;
}

} // namespace

void BackgroundLibrary::setAccount(const QString &userId)
{
    account() = userId;
}

const QList<BackgroundLibrary::Preset> &BackgroundLibrary::presets()
{
    static const QList<Preset> list {
        {QStringLiteral("office"), QStringLiteral("Office")},
        {QStringLiteral("warm"), QStringLiteral("Warm")},
        {QStringLiteral("cool"), QStringLiteral("Cool")},
        {QStringLiteral("forest"), QStringLiteral("Forest")},
    };
    return list;
}

QImage BackgroundLibrary::presetImage(const QString &id)
{
    const auto &list = presets();
    const bool isPreset = std::any_of(list.cbegin(), list.cend(), [&id](const Preset &p) { return p.id == id; });
    return isPreset ? PresetBackgrounds::paint(id) : QImage();
}

QString BackgroundLibrary::customImagePath()
{
    if (account().isEmpty()) {
        return {};
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Plendix/backgrounds");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, kOwnerOnly | QFile::ExeOwner);
    // The service's id never becomes a path of its own.
    const QByteArray name = QCryptographicHash::hash(account().toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
}

QImage BackgroundLibrary::downscale(const QImage &picture, int largestSide)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        return {};
    }
    const double scale = std::min(double(largestSide) / std::max(picture.width(), picture.height()), 1.0);
    const QSize size(int(std::lround(picture.width() * scale)), int(std::lround(picture.height() * scale)));
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    return size == picture.size() ? rgba : rgba.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage BackgroundLibrary::saveCustomImage(const QImage &picture)
{
    const QImage scaled = downscale(picture, kLargestSide);
    if (scaled.isNull()) {
        return {};
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG")) {
        return {};
    }
    QSaveFile file(customImagePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(png);
        // Set on the new file before it takes the old one's place.
        file.setPermissions(kOwnerOnly);
        file.commit();
    }
    return QImage::fromData(png, "PNG");
}

QImage BackgroundLibrary::loadCustomImage()
{
    QImageReader reader(customImagePath(), "PNG");
    reader.setAllocationLimit(kReadLimitMegabytes);
    return reader.read();
}

QImage BackgroundLibrary::picture(const QString &source)
{
    return source == kCustomSource ? loadCustomImage() : presetImage(source);
}
