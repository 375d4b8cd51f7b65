#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <optional>

// The canvas a HEIF picture built from others (a grid of tiles, an overlay)
// declares in its own item data. libheif 1.15 allocates that canvas whole
// when decoding, whatever size the picture declares otherwise, and offers no
// way to read it first; so it is read here from the file's boxes.
namespace HeifCanvas {

enum class Kind { coded, derived, unreadable };

struct Declared
{
    Kind kind = Kind::unreadable;
    QSize canvas; // for a derived item only
};

// What the item `itemId` of the file is: a coded picture with no canvas of
// its own, a grid or overlay with the canvas it declares, or unreadable when
// the boxes that say so are missing or damaged.
Declared of(const QByteArray &file, std::uint32_t itemId);

} // namespace HeifCanvas
