#pragma once

#include <QImage>
#include <QString>

// The built-in background pictures, drawn by the application itself so no
// photograph of anyone else's ships with it.
namespace PresetBackgrounds {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;

// The picture of a preset id; null for any other text.
QImage paint(const QString &id);

} // namespace PresetBackgrounds
