#pragma once

#include <QByteArray>
#include <QImage>

// Real HEIC pictures for the tests, written by libheif's HEVC encoder.
namespace HeifSample {

enum class Turn { none, quarterClockwise };

// The picture as a HEIC file, with alpha when it has any, its pixels stored
// as given and tagged to be turned on viewing. Fails the test when libheif
// cannot write it.
QByteArray encode(const QImage &picture, Turn turn = Turn::none);

} // namespace HeifSample
