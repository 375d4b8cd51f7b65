#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The pictures an image background can show: four built-in presets and the
// user's own picture, kept as a PNG in the application's data folder.
namespace BackgroundLibrary {

struct Preset
{
    QString id; // the background's source
    QString label;

    bool operator==(const Preset &) const = default;
};

inline constexpr int kLargestSide = 1920;
inline const QString kCustomSource = QStringLiteral("custom");

const QList<Preset> &presets();

// The preset of exactly that id (case-sensitive); a null picture otherwise.
QImage presetImage(const QString &id);

// "<data folder>/Plendix/background.png"; the folder is made when missing
// (a failure is ignored). The file need not exist.
QString customImagePath();

// Pictures are only ever made smaller: the longer side at most
// `largestSide`, sides rounded half away from zero, 8-bit RGBA. Null for a
// null or empty picture.
QImage downscale(const QImage &picture, int largestSide);

// Stores the picture, downscaled, as the custom picture (replacing the file
// in one step; a failed write is ignored, so the picture serves this run
// only) and returns it as stored. Null when it cannot be prepared.
QImage saveCustomImage(const QImage &picture);

// The stored custom picture, read with a bound on the memory it may take;
// null when it is missing or unreadable.
QImage loadCustomImage();

// The picture of a background source: "custom" or a preset id.
QImage picture(const QString &source);

} // namespace BackgroundLibrary
