/*
 * Keeps many strokes as two images of equal size: the blended pixels, and for each pixel a mark
 * naming the stroke laid there last. add grows both images through cover, blends the new picture
 * in and writes its mark; erase clears the pixels bearing a mark; paint turns each stroke's
 * opacity into a table looked up by mark. A mark is one past an index in m_owners, so an owner
 * must keep its index while its pixels remain.
 */
#include "ui/sharestage/StrokeLayer.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A premultiplied pixel times a fraction of 255, each channel rounded as
// the raster engine's own blending rounds it.
quint32 scaled(quint32 pixel, quint32 fraction)
{
    // Two channels are worked on at once, each with 16 bits of room, enough for 255 * 255 = 65025.
    // Adding the product's own high byte and 128 before the shift divides by 255 with rounding:
    // 200 at 128 gives 25600 + 100 + 128 = 25828, and so 100. The fraction must lie within 0 to
    // 255.
    quint32 redBlue = (pixel & 0xff00ff) * fraction;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 alphaGreen = ((pixel >> 8) & 0xff00ff) * fraction;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

quint32 *pixelRow(QImage &image, int y)
{
    return reinterpret_cast<quint32 *>(image.scanLine(y));
}

const quint32 *pixelRow(const QImage &image, int y)
{
    return reinterpret_cast<const quint32 *>(image.constScanLine(y));
}

QImage blank(QSize size, QImage::Format format, qreal pixelRatio)
{
    QImage image(size, format);
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds undefined memory; zero means a clear pixel in one image and no owner in
    // the other.
    image.fill(0);
    return image;
}

} // namespace

bool StrokeLayer::isFull() const
{
    // Vacated places count as room. Callers need this to be false before add, as a 256th owner's
    // mark would not fit in a byte.
    return m_owners.size() == kMostStrokes
        && std::all_of(m_owners.cbegin(), m_owners.cend(), [](const auto &owner) { return owner.has_value(); });
}

bool StrokeLayer::holds(const Stroke &stroke, const QColor &colour) const
{
    return std::any_of(m_owners.cbegin(), m_owners.cend(), [&](const std::optional<Owner> &owner) {
        return owner && owner->stroke == stroke && owner->colour == colour;
    });
}

void StrokeLayer::add(const Stroke &stroke, const QColor &colour, const QImage &picture, QPoint origin)
{
    const QRect reach(origin, picture.size());
    // Comes before the offset below is worked out, since growing can move m_origin.
    cover(reach, picture.devicePixelRatio());
    // A vacated place can be reused at once: erase left no pixel with its mark.
    auto free = std::find_if(m_owners.begin(), m_owners.end(), [](const auto &owner) { return !owner; });
    if (free == m_owners.end()) {
        free = m_owners.insert(m_owners.end(), std::nullopt);
    }
    *free = Owner {stroke, colour, reach};
    const auto ownerMark = static_cast<uchar>(free - m_owners.begin() + 1);
    const QPoint offset = origin - m_origin;
    for (int y = 0; y < picture.height(); ++y) {
        const quint32 *from = pixelRow(picture, y);
        quint32 *to = pixelRow(m_pixels, y + offset.y()) + offset.x();
        uchar *owners = m_ownerOf.scanLine(y + offset.y()) + offset.x();
        for (int x = 0; x < picture.width(); ++x) {
            const quint32 alpha = from[x] >> 24;
            // Clear pixels in the picture's rectangle keep their earlier owner, so only what the
            // stroke really touches changes hands.
            if (alpha != 0) {
                // Source-over for premultiplied colour: at alpha 255 nothing of the old pixel
                // stays, at 55 it keeps 200/255.
                to[x] = from[x] + scaled(to[x], 255 - alpha);
                owners[x] = ownerMark;
            }
        }
    }
}

void StrokeLayer::cover(const QRect &reach, qreal pixelRatio)
{
    if (isEmpty()) {
        m_origin = reach.topLeft();
        m_pixels = blank(reach.size(), QImage::Format_ARGB32_Premultiplied, pixelRatio);
        m_ownerOf = blank(reach.size(), QImage::Format_Grayscale8, pixelRatio);
        return;
    }
    const QRect held(m_origin, m_pixels.size());
    if (held.contains(reach)) {
        return;
    }
    // Copying from beyond an image fills with zeroes: no pixel, no owner.
    const QRect grown = held.united(reach).translated(-m_origin);
    m_pixels = m_pixels.copy(grown);
    m_ownerOf = m_ownerOf.copy(grown);
    // Held 20 by 20 at (10, 10) and reaching 10 by 10 at (5, 15), the images grow to 25 by 20 and
    // the origin moves to (5, 10), so old pixels stay where they were.
    m_origin += grown.topLeft();
}

void StrokeLayer::erase(std::optional<Owner> &owner)
{
    // The mark comes from the owner's position, so the reference must be to an element of m_owners
    // itself.
    const auto ownerMark = static_cast<uchar>(&owner - m_owners.data() + 1);
    const QRect reach = owner->reach.translated(-m_origin);
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        quint32 *pixels = pixelRow(m_pixels, y);
        uchar *owners = m_ownerOf.scanLine(y);
        for (int x = reach.left(); x <= reach.right(); ++x) {
            if (owners[x] == ownerMark) {
                owners[x] = 0;
                pixels[x] = 0;
            }
        }
    }
    owner.reset();
}

void StrokeLayer::releaseIfEmpty()
{
    // Only places at the end are dropped. Removing one from the middle would shift the owners
    // after it, and their pixels would name the wrong stroke.
    while (!m_owners.isEmpty() && !m_owners.last()) {
        m_owners.removeLast();
    }
    if (m_owners.isEmpty()) {
        m_pixels = QImage();
        m_ownerOf = QImage();
    }
}

void StrokeLayer::paint(QPainter &painter, StrokePainting::Time now, QImage &scratch) const
{
    if (isEmpty()) {
        return;
    }
    // By owner mark: how much of each pixel shows, out of 255.
    std::array<quint32, kMostStrokes + 1> shown {};
    shown.front() = 255; // pixels of no stroke are clear as they are
    bool isFading = false;
    for (qsizetype i = 0; i < m_owners.size(); ++i) {
        if (m_owners.at(i)) {
            // An opacity of 0.5 gives 127.5, rounded to 128. Anything that rounds to 255 counts as
            // not fading and may take the direct path below.
            shown.at(i + 1) = quint32(std::lround(StrokePainting::opacity(m_owners.at(i)->stroke, now) * 255));
            isFading = isFading || shown.at(i + 1) != 255;
        }
    }
    const qreal pixelRatio = m_pixels.devicePixelRatio();
    // Device pixels become the painter's units: at ratio 2, 200 by 100 pixels at (20, 40) cover
    // 100 by 50 at (10, 20).
    const QRectF target(QPointF(m_origin) / pixelRatio, QSizeF(m_pixels.size()) / pixelRatio);
    if (!isFading) {
        painter.drawImage(target, m_pixels);
        return;
    }
    if (scratch.width() < m_pixels.width() || scratch.height() < m_pixels.height()) {
        // The scratch image only grows, to the larger of both sizes each way, so layers of
        // different shapes don't make it anew in turn.
        scratch = QImage(m_pixels.size().expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
    }
    for (int y = 0; y < m_pixels.height(); ++y) {
        const quint32 *from = pixelRow(m_pixels, y);
        const uchar *owners = m_ownerOf.constScanLine(y);
        quint32 *to = pixelRow(scratch, y);
        for (int x = 0; x < m_pixels.width(); ++x) {
            const quint32 fraction = shown[owners[x]];
            to[x] = fraction == 255 ? from[x] : scaled(from[x], fraction);
        }
    }
    // The source rectangle keeps out the rest of a larger scratch image, which may hold another
    // layer's pixels.
    painter.drawImage(target, scratch, QRectF(QPointF(0, 0), QSizeF(m_pixels.size())));
}

qsizetype StrokeLayer::heldBytes() const
{
    return m_pixels.sizeInBytes() + m_ownerOf.sizeInBytes();
}
