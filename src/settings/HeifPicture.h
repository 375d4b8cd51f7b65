#pragma once

#include <QByteArray>
#include <QImage>

// HEIC and HEIF pictures, which phones take and Qt reads on no Linux,
// decoded with libheif.
namespace HeifPicture {

// Enough of a file's start to find the brand in its first box.
inline constexpr int kHeadBytes = 64;

// Whether a file starting with these bytes is a HEIC or HEIF picture.
bool recognises(const QByteArray &head);

// The file's primary picture, upright by its rotation and mirroring, in 8-bit
// RGB (RGBA when it has alpha), scaled down to at most `longestSide` pixels
// on its longer side when that is above zero. Null when the bytes hold no
// readable picture, or one with more than `maxPixels` pixels.
QImage decode(const QByteArray &bytes, qint64 maxPixels, int longestSide);

} // namespace HeifPicture
