/*
 * Keeps the pixels of rasterised strokes from frame to frame and lays them on the canvas. Each
 * paint() groups the visible strokes by author, forgets authors who have none, brings every
 * remaining author's layer and picture in progress up to date, and draws the layers before the
 * pictures in progress. All held pixels depend on one content rectangle, device size and pixel
 * ratio, so a change of these has to be noticed before anything is reused. Pictures are rasterised
 * at full opacity and faded only when laid down, so a fade alone repaints no stroke.
 */
#include "ui/sharestage/StrokePictures.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// By author, in the order their first shown stroke comes; only strokes that
// show at all.
QList<QPair<QString, QList<Stroke>>> byAuthor(const QList<Stroke> &strokes, StrokePainting::Time now)
{
    QList<QPair<QString, QList<Stroke>>> authors;
    for (const Stroke &stroke : strokes) {
        // Dropping strokes without points here also keeps beingDrawn() from picking one that has
        // nothing to paint.
        if (!(StrokePainting::opacity(stroke, now) > 0) || stroke.points.isEmpty()) {
            continue;
        }
        auto author = std::find_if(authors.begin(), authors.end(),
                                   [&](const auto &pair) { return pair.first == stroke.authorIdentity; });
        if (author == authors.end()) {
            author = authors.insert(authors.end(), {stroke.authorIdentity, {}});
        }
        author->second.append(stroke);
    }
    return authors;
}

// The stroke the author is still drawing: the latest unfinished one. Others
// left unfinished are as good as given up on, and lie in the layer.
const Stroke *beingDrawn(const QList<Stroke> &strokes)
{
    // The result points into the list passed in, so it holds only while that list lives unchanged;
    // follow() relies on this to tell the stroke by its address.
    const auto last = std::find_if(strokes.crbegin(), strokes.crend(), [](const Stroke &s) { return !s.isComplete; });
    return last == strokes.crend() ? nullptr : &*last;
}

} // namespace

bool StrokePictures::Picture::grewInto(const Stroke &grown, const QColor &grownColour) const
{
    // The size test has to come before std::equal, which reads as many points from the grown
    // stroke as this one has.
    return stroke.id == grown.id && stroke.widthFactor == grown.widthFactor && colour == grownColour
        && stroke.points.size() < grown.points.size()
        && std::equal(stroke.points.cbegin(), stroke.points.cend(), grown.points.cbegin());
}

bool StrokePictures::Picture::shows(const Stroke &shown, const QColor &shownColour) const
{
    return stroke.id == shown.id && stroke.points == shown.points && stroke.widthFactor == shown.widthFactor
        && colour == shownColour;
}

void StrokePictures::paint(QPainter &painter, const QList<Stroke> &strokes, const QRectF &content,
                           StrokePainting::Time now, const QHash<QString, double> &hues)
{
    startAfreshIfMoved(content, QRect(0, 0, painter.device()->width(), painter.device()->height()),
                       painter.device()->devicePixelRatioF());
    const QList<QPair<QString, QList<Stroke>>> authors = byAuthor(strokes, now);
    for (auto held = m_authors.begin(); held != m_authors.end();) {
        const bool shows = std::any_of(authors.cbegin(), authors.cend(),
                                       [&](const auto &author) { return author.first == held.key(); });
        held = shows ? std::next(held) : m_authors.erase(held);
    }
    // Tested before the loop below adds authors, so the frame buffer is also let go after a fresh
    // start.
    if (m_authors.isEmpty()) {
        m_scratch = QImage();
    }
    for (const auto &[identity, authorStrokes] : authors) {
        Author &author = m_authors[identity];
        const QList<Stroke> leftOut = follow(author, authorStrokes, hues);
        author.finished.paint(painter, now, m_scratch);
        StrokePainting::paint(painter, leftOut, content, now, hues);
    }
    // The strokes being drawn are the latest: they go over all finished ones.
    for (const auto &[identity, authorStrokes] : authors) {
        const Author &author = m_authors[identity];
        // follow() leaves a picture here only if these same strokes have one being drawn, so
        // beingDrawn() below is not null.
        if (author.drawing && !author.drawing->image.isNull()) {
            painter.save();
            painter.setOpacity(StrokePainting::opacity(*beingDrawn(authorStrokes), now));
            // The origin is in device pixels and the painter in view points: at ratio 1.5 an
            // origin of (30, 45) lands at (20, 30).
            painter.drawImage(QPointF(author.drawing->origin) / m_pixelRatio, author.drawing->image);
            painter.restore();
        }
    }
}

void StrokePictures::startAfreshIfMoved(const QRectF &content, const QRect &device, qreal pixelRatio)
{
    if (content != m_content || device != m_device || pixelRatio != m_pixelRatio) {
        m_authors.clear();
        m_content = content;
        m_device = device;
        m_pixelRatio = pixelRatio;
    }
}

QList<Stroke> StrokePictures::follow(Author &author, const QList<Stroke> &strokes, const QHash<QString, double> &hues)
{
    QList<Stroke> leftOut;
    const Stroke *drawing = beingDrawn(strokes);
    // A held stroke goes when it was changed, recoloured or removed, or is now the one being
    // drawn; the loop below rasterises what is still needed.
    author.finished.keepOnly([&](const Stroke &held, const QColor &colour) {
        return std::any_of(strokes.cbegin(), strokes.cend(), [&](const Stroke &stroke) {
            return &stroke != drawing && stroke == held && StrokePainting::colour(stroke, hues) == colour;
        });
    });
    for (const Stroke &stroke : strokes) {
        const QColor colour = StrokePainting::colour(stroke, hues);
        if (&stroke == drawing || author.finished.holds(stroke, colour)) {
            continue;
        }
        if (author.finished.isFull()) {
            leftOut.append(stroke);
            continue;
        }
        // A stroke just finished was rasterised while it was drawn.
        Picture picture = author.drawing && author.drawing->shows(stroke, colour) ? *std::exchange(author.drawing, {})
                                                                                  : rasterised(stroke, colour);
        // A stroke off the canvas has no pixels to add.
        if (!picture.image.isNull()) {
            author.finished.add(stroke, colour, picture.image, picture.origin);
        }
    }
    if (!drawing) {
        author.drawing.reset();
        return leftOut;
    }
    const QColor colour = StrokePainting::colour(*drawing, hues);
    // An unchanged stroke keeps its picture. Otherwise the old one is moved out and handed over,
    // so that its pixels can be reused without a copy.
    if (!author.drawing || !author.drawing->shows(*drawing, colour)) {
        author.drawing = rasterised(*drawing, colour, std::exchange(author.drawing, {}));
    }
    return leftOut;
}

StrokePictures::Picture StrokePictures::rasterised(const Stroke &stroke, const QColor &colour,
                                                   std::optional<Picture> before)
{
    ++m_rasterisedCount;
    Picture picture {stroke, colour, {}, {}};
    const QRect pixels = devicePixels(StrokePainting::reach(stroke, m_content));
    // The picture still records stroke and colour, so shows() matches and a stroke drawn off the
    // canvas is not tried again until it changes.
    if (pixels.isEmpty()) {
        return picture;
    }
    picture.origin = pixels.topLeft();
    QRect changed = pixels;
    if (before && !before->image.isNull() && before->grewInto(stroke, colour)) {
        // A stroke being drawn grows by a few points a frame, and painting
        // all of a long one again took most of a frame.
        Stroke tail = stroke;
        // Counted on the earlier stroke, whose pixels are being kept. If 32 of its 40 points are
        // settled and it now has 45, the tail is points 32 to 44, and only its reach is repainted.
        tail.points = stroke.points.mid(StrokePainting::settledPoints(before->stroke, m_content));
        changed = devicePixels(StrokePainting::reach(tail, m_content));
        // With the same rectangle the pixels are simply moved. Otherwise copy() shifts them and
        // leaves what lies outside the old image transparent: from origin x 100 to 90, ten new
        // columns appear at the left.
        picture.image = QRect(before->origin, before->image.size()) == pixels
            ? std::move(before->image)
            : before->image.copy(pixels.translated(-before->origin));
    } else {
        // The pixels start out undefined; the clearing below covers them all, as changed is still
        // the whole picture.
        picture.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    }
    // Painted in device pixels, so that what is cleared and painted again
    // is whole pixels at any pixel ratio.
    picture.image.setDevicePixelRatio(1);
    QPainter onPicture(&picture.image);
    const QRect repainted = changed.intersected(pixels).translated(-pixels.topLeft());
    // Without the clip, painting the whole stroke again would blend its soft edges a second time
    // over the pixels kept.
    onPicture.setClipRect(repainted);
    // Source mode replaces pixels; transparent laid on with SourceOver would leave the old ones
    // standing.
    onPicture.setCompositionMode(QPainter::CompositionMode_Source);
    onPicture.fillRect(repainted, Qt::transparent);
    onPicture.setCompositionMode(QPainter::CompositionMode_SourceOver);
    onPicture.scale(m_pixelRatio, m_pixelRatio);
    // The shift applies before the scale: at ratio 1.5 with top left (30, 45), view point (40, 50)
    // becomes device pixel (60, 75) and lands at (30, 30).
    onPicture.translate(-QPointF(pixels.topLeft()) / m_pixelRatio);
    StrokePainting::paintStroke(onPicture, stroke, m_content, colour, 1.0);
    onPicture.end();
    picture.image.setDevicePixelRatio(m_pixelRatio);
    return picture;
}

QRect StrokePictures::devicePixels(const QRectF &reach) const
{
    // Rounded outwards, so partly covered edge pixels are included, then cut to the canvas; empty
    // when the reach lies outside it.
    return QRectF(reach.topLeft() * m_pixelRatio, reach.size() * m_pixelRatio).toAlignedRect().intersected(m_device);
}

qsizetype StrokePictures::heldBytes() const
{
    qsizetype bytes = m_scratch.sizeInBytes();
    for (const Author &author : m_authors) {
        bytes += author.finished.heldBytes() + (author.drawing ? author.drawing->image.sizeInBytes() : 0);
    }
    return bytes;
}
