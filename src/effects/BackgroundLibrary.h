#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The pictures an image background can show: four built-in presets and the
// signed-in account's own picture, kept as a PNG in the application's data
// folder. Accounts that share the computer each keep their own.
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

// The account whose picture is read and stored from now on (its user id);
// none while nobody is signed in.
void setAccount(const QString &userId);

// "<data folder>/Plendix/backgrounds/<account>.png", the account's id hashed
// into a safe file name; the folder is made when missing (a failure is
// ignored). The file need not exist. Empty without an account: then nothing
// is stored or read.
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
