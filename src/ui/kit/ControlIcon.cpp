/*
 * Holds the call controls' icons as vector shapes on a 24-unit square and paints them at whatever
 * size an item has. ControlIconView looks up its icon name with fromName, gets the shapes from
 * drawing, has path turn each into a QPainterPath fitted to the item, then fills or strokes it.
 * Shape data, corner radii and stroke widths are all in grid units and are scaled together, so an
 * icon keeps its look at any size.
 */
#include "ui/kit/ControlIcon.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Side of the square that all icon coordinates are written in. In a 48 px item one unit is 2 px.
constexpr double kGrid = 24;

// Path data written like SVG's: M x y, L x y, C c1x c1y c2x c2y x y, Z.
QList<IconOp> ops(const char *data)
{
    QStringList words;
    // Picks out command letters and plain decimal numbers, and skips everything between them.
    // Lower-case relative commands and exponents are not understood.
    static const QRegularExpression token(QStringLiteral("[MLCZ]|-?[0-9.]+"));
    QRegularExpressionMatchIterator matches = token.globalMatch(QString::fromLatin1(data));
    while (matches.hasNext()) {
        words.append(matches.next().captured());
    }
    QList<IconOp> result;
    qsizetype at = 0;
    const auto point = [&] {
        // Takes the next two words as a point and moves past them. The data must hold complete
        // pairs, as nothing checks for the end of the list here.
        const double x = words.at(at).toDouble();
        const double y = words.at(at + 1).toDouble();
        at += 2;
        return QPointF(x, y);
    };
    while (at < words.size()) {
        const QString command = words.at(at++);
        if (command == QLatin1String("M")) {
            result.append({IconOp::Kind::move, point(), {}, {}});
        } else if (command == QLatin1String("L")) {
            result.append({IconOp::Kind::line, point(), {}, {}});
        } else if (command == QLatin1String("C")) {
            // The text gives the end point last but IconOp holds it first, so both control points
            // have to be read before the append.
            const QPointF first = point();
            const QPointF second = point();
            result.append({IconOp::Kind::curve, point(), first, second});
        } else {
            // Whatever is not M, L or C closes the subpath, stray numbers included. SVG's
            // shorthand of repeating points after one letter does not work: "L 1 2 3 4" gives one
            // line and two closes, so write the letter each time.
            result.append({IconOp::Kind::close, {}, {}, {}});
        }
    }
    return result;
}

// Sets no kind, so it counts on a new IconShape being a path. The opacity holds for the whole
// shape, so parts that differ in strength need a shape each.
IconShape pathOf(const char *data, double opacity = 1)
{
    IconShape shape;
    shape.ops = ops(data);
    shape.opacity = opacity;
    return shape;
}

IconShape rect(double x, double y, double width, double height, double radius)
{
    IconShape shape;
    shape.kind = IconShape::Kind::rect;
    shape.rect = QRectF(x, y, width, height);
    shape.radius = radius;
    return shape;
}

IconShape circle(double x, double y, double radius)
{
    IconShape shape;
    shape.kind = IconShape::Kind::circle;
    shape.centre = QPointF(x, y);
    shape.radius = radius;
    return shape;
}

// Carries no radius of its own: path takes it from the dotRadius its caller passes, which for
// ControlIconView is half the stroke width.
IconShape dot(double x, double y)
{
    IconShape shape;
    shape.kind = IconShape::Kind::dot;
    shape.centre = QPointF(x, y);
    return shape;
}

ControlIconDrawing outline(double width, QList<IconShape> shapes)
{
    return {false, width, std::move(shapes)};
}

// The stroke width is 0, so a dot placed in a filled drawing would have no size when the view
// paints it. Use circle there instead.
ControlIconDrawing filled(QList<IconShape> shapes)
{
    return {true, 0, std::move(shapes)};
}

// The first subpath is the same 6x12 capsule that mic draws as a rounded rect, from (9, 3) to (15,
// 15). Each rounded quarter of radius 3 is a curve with its control points 1.7 along, close to the
// 0.55 of the radius that imitates a circle. The last subpath is the slash.
const char *const kMicOff = "M9 6 C9 4.3 10.3 3 12 3 C13.7 3 15 4.3 15 6 L15 12 C15 13.7 13.7 15 12 15 "
                            "C10.3 15 9 13.7 9 12 Z M5 11 C5 14.9 8.1 18 12 18 C15.9 18 19 14.9 19 11 "
                            "M12 18 L12 21 M8.5 21 L15.5 21 M4 4 L20 20";

// A name's position is its icon's enum value, which name and fromName both rely on. A new icon
// must take the same place here as in ControlIcon, or every name after it stands for the wrong
// icon.
const QStringList &names()
{
    static const QStringList all {
        QStringLiteral("mic"),
        QStringLiteral("micOff"),
        QStringLiteral("cam"),
        QStringLiteral("camOff"),
        QStringLiteral("hand"),
        QStringLiteral("react"),
        QStringLiteral("screenShare"),
        QStringLiteral("draw"),
        QStringLiteral("chat"),
        QStringLiteral("leave"),
        QStringLiteral("people"),
        QStringLiteral("maximize"),
        QStringLiteral("floatingWindow"),
        QStringLiteral("popOut"),
        QStringLiteral("arrowLeft"),
        QStringLiteral("arrowRight"),
        QStringLiteral("lock"),
        QStringLiteral("lockOpen"),
        QStringLiteral("record"),
        QStringLiteral("topPillChat"),
        QStringLiteral("topPillPeople"),
        QStringLiteral("topPillShare"),
        QStringLiteral("more"),
        QStringLiteral("tileMicOff"),
        QStringLiteral("tileMutedForYou"),
        QStringLiteral("tileShareChip"),
        QStringLiteral("connectionPoor"),
        QStringLiteral("connectionLost"),
        QStringLiteral("endCall"),
    };
    return all;
}

// Scales first and shifts afterwards, so origin is already in the item's pixels. The point (12,
// 12) at scale 1.5 from origin (6, 0) lands on (24, 18).
QPointF mapped(QPointF point, QPointF origin, double scale)
{
    return origin + point * scale;
}

} // namespace

namespace ControlIcons {

QString name(ControlIcon icon)
{
    return names().at(static_cast<qsizetype>(icon));
}

std::optional<ControlIcon> fromName(const QString &name)
{
    // The match is exact and case-sensitive: "micoff" finds nothing.
    const qsizetype index = names().indexOf(name);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<ControlIcon>(index);
}

QList<ControlIcon> all()
{
    QList<ControlIcon> icons;
    // Casting each index works only while the enum runs from 0 to kCount - 1 without gaps.
    for (int index = 0; index < kCount; ++index) {
        icons.append(static_cast<ControlIcon>(index));
    }
    return icons;
}

ControlIconDrawing drawing(ControlIcon icon)
{
    // There is no default case, so a compiler can warn about an icon that has no drawing. A value
    // outside the enum falls through to the empty drawing at the end.
    switch (icon) {
    case ControlIcon::mic:
        // The corner radius of 3 is half the width of 6, which makes the ends of the capsule fully
        // round.
        return outline(1.8,
                       {rect(9, 3, 6, 12, 3),
                        pathOf("M5 11 C5 14.9 8.1 18 12 18 C15.9 18 19 14.9 19 11 "
                               "M12 18 L12 21 M8.5 21 L15.5 21")});
    case ControlIcon::micOff:
    case ControlIcon::tileMicOff: return outline(1.8, {pathOf(kMicOff)});
    case ControlIcon::cam: return outline(1.8, {rect(3, 6, 13, 12, 2.5), pathOf("M16 10 L21 7 L21 17 L16 14 Z")});
    // The body spans 3 to 16 across and 6 to 18 down with corners of 2.5, just like the rect in
    // cam. Change the two together, or the camera shifts when it is switched off.
    case ControlIcon::camOff:
        return outline(1.8,
                       {pathOf("M5.5 6 L13.5 6 C14.9 6 16 7.1 16 8.5 L16 15.5 C16 16.9 14.9 18 13.5 18 "
                               "L5.5 18 C4.1 18 3 16.9 3 15.5 L3 8.5 C3 7.1 4.1 6 5.5 6 Z "
                               "M16 10 L21 7 L21 17 L16 14 Z M4 4 L20 20")});
    case ControlIcon::hand:
        return outline(1.8,
                       {pathOf("M8 13 L8 6.5 C8 5.7 8.7 5 9.5 5 C10.3 5 11 5.7 11 6.5 L11 11 "
                               "M11 5.5 C11 4.7 11.7 4 12.5 4 C13.3 4 14 4.7 14 5.5 L14 11 "
                               "M14 6.5 C14 5.7 14.7 5 15.5 5 C16.3 5 17 5.7 17 6.5 L17 14 "
                               "C17 18 14.8 21 11.5 21 C9 21 7.5 19.8 6.3 17.8 L4.3 14.3 "
                               "C3.9 13.6 4.1 12.8 4.8 12.4 C5.5 12 6.3 12.2 6.7 12.9 L8 15")});
    case ControlIcon::react:
        return outline(1.8,
                       {circle(12, 12, 9), dot(9, 10), dot(15, 10), pathOf("M8.5 14 C9.5 15.5 13.5 15.5 14.5 14")});
    case ControlIcon::screenShare:
        return outline(
            1.8, {rect(3, 4, 18, 12, 2), pathOf("M8 20 L16 20 M12 16 L12 20 M12 13 L12 7 M9.5 9.5 L12 7 L14.5 9.5")});
    case ControlIcon::draw:
        return outline(1.8,
                       {pathOf("M4 20 L5 15.5 L15.5 5 C16.3 4.2 17.7 4.2 18.5 5 L19 5.5 C19.8 6.3 19.8 7.7 19 8.5 "
                               "L8.5 19 Z"),
                        pathOf("M14.5 6.5 L17.5 9.5")});
    case ControlIcon::chat:
        return outline(1.8,
                       {pathOf("M12 4 C16.9 4 20.5 7.2 20.5 11.2 C20.5 15.2 16.9 18.4 12 18.4 "
                               "C10.9 18.4 9.9 18.2 9 17.9 L4.5 19.5 L5.6 15.6 C4.3 14.4 3.5 12.9 3.5 11.2 "
                               "C3.5 7.2 7.1 4 12 4 Z")});
    case ControlIcon::leave:
        return outline(1.8,
                       {pathOf("M14 4 L18 4 C19.1 4 20 4.9 20 6 L20 18 C20 19.1 19.1 20 18 20 L14 20 "
                               "M4 12 L15 12 M11 8 L15 12 L11 16")});
    case ControlIcon::people:
        return outline(1.8,
                       {pathOf("M4 20 C4 16.7 6.7 14 10 14 C13.3 14 16 16.7 16 20"), circle(10, 8, 3.2),
                        pathOf("M15.5 5.2 C16.9 5.6 18 6.9 18 8.5 C18 10.1 16.9 11.4 15.5 11.8 "
                               "M17.5 14.4 C19.5 15.2 21 17.4 21 20")});
    case ControlIcon::maximize:
        // Each M starts a separate subpath, so the four corners are drawn without lines joining
        // them.
        return outline(1.8, {pathOf("M4 9 L4 4 L9 4 M15 4 L20 4 L20 9 M20 15 L20 20 L15 20 M9 20 L4 20 L4 15")});
    // The small window ends at (19, 16), 2 units inside the right and bottom edges of the large
    // one, which ends at (21, 18).
    case ControlIcon::floatingWindow: return outline(1.8, {rect(3, 4, 18, 14, 2), rect(13, 11, 6, 5, 1)});
    case ControlIcon::popOut:
        return outline(1.8,
                       {pathOf("M14 4 L20 4 L20 10 M20 4 L11 13"),
                        pathOf("M18 14 L18 18 C18 19.1 17.1 20 16 20 L6 20 C4.9 20 4 19.1 4 18 L4 8 "
                               "C4 6.9 4.9 6 6 6 L10 6")});
    case ControlIcon::arrowLeft: return outline(2, {pathOf("M15 6 L9 12 L15 18")});
    case ControlIcon::arrowRight: return outline(2, {pathOf("M9 6 L15 12 L9 18")});
    case ControlIcon::lock:
        return outline(2, {rect(3, 11, 18, 11, 2), pathOf("M7 11 L7 7 C7 4.2 9.2 2 12 2 C14.8 2 17 4.2 17 7 L17 11")});
    // Shares its body and left side with lock, but the shackle stops at (16.9, 6) instead of
    // coming down to the body at y 11.
    case ControlIcon::lockOpen:
        return outline(2, {rect(3, 11, 18, 11, 2), pathOf("M7 11 L7 7 C7 4.2 9.2 2 12 2 C14.4 2 16.4 3.7 16.9 6")});
    case ControlIcon::record: return filled({circle(12, 12, 6)});
    case ControlIcon::topPillChat: return outline(1.8, {pathOf("M4 5 L20 5 L20 16 L9 16 L4 20 Z")});
    case ControlIcon::topPillPeople:
        return outline(1.8,
                       {circle(9, 9, 3.5), pathOf("M3 20 C3 16.7 5.7 14 9 14 C12.3 14 15 16.7 15 20"),
                        pathOf("M15 5.5 C16.7 5.9 18 7.3 18 9 C18 10.7 16.7 12.1 15 12.5 "
                               "M17.5 14.5 C19.5 15.3 21 17.5 21 20")});
    case ControlIcon::topPillShare:
        return outline(
            1.8,
            {rect(3, 4, 18, 13, 2), pathOf("M8 21 L16 21 M12 17 L12 21 M12 13.5 L12 7.5 M9.5 10 L12 7.5 L14.5 10")});
    // These are circles with a radius of their own, since a filled drawing has no stroke width to
    // size a dot by.
    case ControlIcon::more: return filled({circle(6, 12, 1.6), circle(12, 12, 1.6), circle(18, 12, 1.6)});
    case ControlIcon::tileMutedForYou:
        return outline(1.8, {pathOf("M11 5 L6 9 L2 9 L2 15 L6 15 L11 19 Z"), pathOf("M22 9 L16 15 M16 9 L22 15")});
    case ControlIcon::tileShareChip: return outline(1.8, {rect(3, 4, 18, 12, 2), pathOf("M8 20 L16 20 M12 16 L12 20")});
    // The tallest bar is a shape of its own because only a whole shape can be faded.
    case ControlIcon::connectionPoor:
        return outline(2, {pathOf("M5 19 L5 16 M12 19 L12 12"), pathOf("M19 19 L19 5", 0.35)});
    // The three bars share one faded shape; the slash comes after them at full strength, so it is
    // painted on top.
    case ControlIcon::connectionLost:
        return outline(2, {pathOf("M5 19 L5 16 M12 19 L12 12 M19 19 L19 5", 0.4), pathOf("M4 20 L20 4")});
    case ControlIcon::endCall:
        return filled({pathOf("M2.5 13.5 C2.2 12.3 2.6 11 3.7 10.3 C8.6 7.2 15.4 7.2 20.3 10.3 C21.4 11 21.8 12.3 "
                              "21.5 13.5 L21.1 15 C20.9 15.8 20 16.3 19.2 16.1 L16.2 15.3 C15.5 15.1 15 14.5 15 13.8 "
                              "L15 12.3 C13 11.6 11 11.6 9 12.3 L9 13.8 C9 14.5 8.5 15.1 7.8 15.3 L4.8 16.1 "
                              "C4 16.3 3.1 15.8 2.9 15 Z")});
    }
    return {};
}

QPainterPath path(const IconShape &shape, const QRectF &bounds, double dotRadius)
{
    // The shorter side sets the scale and the square is centred along the longer one. Bounds of
    // 48x36 give a scale of 1.5, a 36 px square and an origin 6 px from the left edge.
    const double scale = std::min(bounds.width(), bounds.height()) / kGrid;
    const QPointF origin(bounds.left() + (bounds.width() - kGrid * scale) / 2,
                         bounds.top() + (bounds.height() - kGrid * scale) / 2);
    QPainterPath outline;
    // With this rule, overlapping subpaths that run the same way fill as one area, where Qt's
    // default odd-even rule would leave holes.
    outline.setFillRule(Qt::WindingFill);
    switch (shape.kind) {
    case IconShape::Kind::path:
        for (const IconOp &op : shape.ops) {
            switch (op.kind) {
            case IconOp::Kind::move: outline.moveTo(mapped(op.to, origin, scale)); break;
            case IconOp::Kind::line: outline.lineTo(mapped(op.to, origin, scale)); break;
            case IconOp::Kind::curve:
                outline.cubicTo(mapped(op.control1, origin, scale), mapped(op.control2, origin, scale),
                                mapped(op.to, origin, scale));
                break;
            case IconOp::Kind::close: outline.closeSubpath(); break;
            }
        }
        break;
    case IconShape::Kind::rect:
        outline.addRoundedRect(QRectF(mapped(shape.rect.topLeft(), origin, scale), shape.rect.size() * scale),
                               shape.radius * scale, shape.radius * scale);
        break;
    case IconShape::Kind::circle:
    case IconShape::Kind::dot: {
        // dotRadius is in grid units like the other radii, so a caller must not scale it
        // beforehand.
        const double radius = (shape.kind == IconShape::Kind::dot ? dotRadius : shape.radius) * scale;
        outline.addEllipse(mapped(shape.centre, origin, scale), radius, radius);
        break;
    }
    }
    return outline;
}

} // namespace ControlIcons

ControlIconView::ControlIconView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ControlIconView::setIcon(const QString &icon)
{
    if (icon == m_icon) {
        return;
    }
    m_icon = icon;
    emit iconChanged();
    update();
}

void ControlIconView::setColor(const QColor &color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    emit colorChanged();
    update();
}

void ControlIconView::paint(QPainter *painter)
{
    // setIcon takes any text, so an unknown name is met here and leaves the item blank.
    const std::optional<ControlIcon> icon = ControlIcons::fromName(m_icon);
    if (!icon) {
        return;
    }
    const ControlIconDrawing drawing = ControlIcons::drawing(*icon);
    const QRectF bounds(0, 0, width(), height());
    // The same scale as in path, so lines thicken along with the outline: a width of 1.8 is 3.6 px
    // in a 48 px item.
    const double scale = std::min(width(), height()) / kGrid;
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, drawing.strokeWidth * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    for (const IconShape &shape : drawing.shapes) {
        const QPainterPath outline = ControlIcons::path(shape, bounds, drawing.strokeWidth / 2);
        // Set for each shape because the painter keeps its opacity: a faded shape would otherwise
        // fade those after it.
        painter->setOpacity(shape.opacity);
        // A dot's radius is already half the stroke, so filling it gives a disc as wide as the
        // lines. Stroking it would add another half stroke all round and double its width.
        if (drawing.isFilled || shape.kind == IconShape::Kind::dot) {
            painter->fillPath(outline, m_color);
        } else {
            painter->strokePath(outline, pen);
        }
    }
}
