#pragma once

#include "share/Stroke.h"
#include "ui/sharestage/StrokePainting.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

// One author's strokes flattened into one picture as each is laid on, with,
// for every pixel, which stroke was laid on it last; a frame fades each
// pixel as that stroke fades. An author's strokes thus cost one picture of
// the space they cover, however many there are and however far apart their
// fades. Where a stroke crosses an earlier one, the earlier one's colour
// seen through the later one's edge fades with the later one, which
// finished after it.
class StrokeLayer
{
public:
    // Pixels name their stroke in a byte.
    static constexpr qsizetype kMostStrokes = 255;

    bool isEmpty() const { return m_pixels.isNull(); }
    bool isFull() const;
    // Whether the stroke lies in the layer with these points, fade and colour.
    bool holds(const Stroke &stroke, const QColor &colour) const;

    // The stroke's picture goes on top of the others. picture: the stroke
    // alone, in device pixels, its top left at origin; it is laid on as it
    // is, so it shares the layer's pixel ratio.
    void add(const Stroke &stroke, const QColor &colour, const QImage &picture, QPoint origin);
    // Takes out the pixels of each stroke the test rejects, where no later
    // stroke was laid over them.
    template<typename Keep> void keepOnly(Keep keeps)
    {
        for (std::optional<Owner> &owner : m_owners) {
            if (owner && !keeps(owner->stroke, owner->colour)) {
                erase(owner);
            }
        }
        releaseIfEmpty();
    }

    // scratch: where a fading frame is put together, reused between layers.
    void paint(QPainter &painter, StrokePainting::Time now, QImage &scratch) const;

    qsizetype heldBytes() const;

private:
    struct Owner
    {
        Stroke stroke;
        QColor colour;
        // All its picture covered, in device pixels.
        QRect reach;
    };

    void cover(const QRect &reach, qreal pixelRatio);
    void erase(std::optional<Owner> &owner);
    void releaseIfEmpty();

    // Premultiplied ARGB32; a null image while no stroke lies in the layer.
    QImage m_pixels;
    // Per pixel, 0 for none or one past the index of its stroke's owner.
    QImage m_ownerOf;
    // Where the pictures' top left lies, in device pixels.
    QPoint m_origin;
    QList<std::optional<Owner>> m_owners;
};
