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

// A HEIC file whose picture is a grid of one tile, the tile coded from
// `tile`: the grid says its canvas is `canvas`, the file declares the
// picture `declared`. A camera writes both alike; a hostile file does not.
QByteArray grid(const QImage &tile, QSize canvas, QSize declared);

} // namespace HeifSample
