/*
 * Converts drawing messages to and from JSON objects whose type member names the kind. On the way
 * out, the factories wrap one alternative in the variant and encoded picks the Writer overload for
 * it. On the way in, decode reads the type first, then checks the members of that kind and builds
 * the result through the same factories. Both directions share the member names below, so changing
 * one changes the format that other clients must read.
 */
#include "share/DrawingPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kType = QStringLiteral("type");
const QString kStart = QStringLiteral("draw-start");
const QString kPoints = QStringLiteral("draw-points");
const QString kEnd = QStringLiteral("draw-end");
const QString kOverlay = QStringLiteral("draw-overlay");
const QString kClear = QStringLiteral("draw-clear");
const QString kStrokeId = QStringLiteral("strokeId");
const QString kShareId = QStringLiteral("shareId");
const QString kWidthFactor = QStringLiteral("widthFactor");
const QString kColor = QStringLiteral("color");
const QString kPoint = QStringLiteral("point");
const QString kPointList = QStringLiteral("points");
const QString kActive = QStringLiteral("active");
const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");

QJsonObject pointObject(const DrawingPoint &point)
{
    return {{kX, point.x}, {kY, point.y}};
}

// One object per kind of message, with exactly the members that kind has.
struct Writer
{
    QJsonObject operator()(const DrawingPayload::Stroke &stroke) const
    {
        QJsonObject object {{kType, kStart},
                            {kStrokeId, stroke.strokeId},
                            {kShareId, stroke.shareId},
                            {kWidthFactor, stroke.widthFactor},
                            {kPoint, pointObject(stroke.point)}};
        // The member is left out when there is no colour, rather than written as null; decodeStart
        // reads its absence as automatic.
        if (stroke.color) {
            object.insert(kColor, *stroke.color);
        }
        return object;
    }

    QJsonObject operator()(const DrawingPayload::Points &points) const
    {
        QJsonArray list;
        for (const DrawingPoint &point : points.points) {
            list.append(pointObject(point));
        }
        return {{kType, kPoints}, {kStrokeId, points.strokeId}, {kPointList, list}};
    }

    QJsonObject operator()(const DrawingPayload::End &end) const { return {{kType, kEnd}, {kStrokeId, end.strokeId}}; }

    QJsonObject operator()(const DrawingPayload::Overlay &overlay) const
    {
        return {{kType, kOverlay}, {kShareId, overlay.shareId}, {kActive, overlay.active}};
    }

    QJsonObject operator()(const DrawingPayload::Clear &) const { return {{kType, kClear}}; }
};

} // namespace

DrawingPayload DrawingPayload::start(const Stroke &stroke)
{
    return {stroke};
}

DrawingPayload DrawingPayload::points(const QString &strokeId, const QList<DrawingPoint> &points)
{
    return {Points {strokeId, points}};
}

DrawingPayload DrawingPayload::end(const QString &strokeId)
{
    return {End {strokeId}};
}

DrawingPayload DrawingPayload::overlay(const QString &shareId, bool active)
{
    return {Overlay {shareId, active}};
}

DrawingPayload DrawingPayload::clear()
{
    return {Clear {}};
}

QByteArray DrawingPayload::encoded() const
{
    // std::visit needs an overload for every alternative, so a new kind does not compile until
    // Writer handles it. As an example, overlay("s1", true) becomes
    // {"active":true,"shareId":"s1","type":"draw-overlay"}, because QJsonObject keeps its keys
    // sorted.
    return QJsonDocument(std::visit(Writer {}, value)).toJson(QJsonDocument::Compact);
}

std::optional<DrawingPayload> DrawingPayload::decode(const QByteArray &bytes)
{
    // Bytes that do not parse give a null document, whose object is empty, so reading it is
    // harmless and the check below turns it away.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    if (!document.isObject() || object.isEmpty() || !object.value(kType).isString()) {
        return std::nullopt;
    }
    const QString type = object.value(kType).toString();
    if (type == kStart) {
        return decodeStart(object);
    }
    if (type == kPoints) {
        return decodePoints(object);
    }
    if (type == kEnd) {
        const QJsonValue strokeId = object.value(kStrokeId);
        // Only the type of the id is checked: an empty string passes, and whether such a stroke
        // was ever opened is not looked at here.
        return strokeId.isString() ? std::optional(end(strokeId.toString())) : std::nullopt;
    }
    if (type == kOverlay) {
        const QJsonValue shareId = object.value(kShareId);
        const QJsonValue active = object.value(kActive);
        if (!shareId.isString() || !active.isBool()) {
            return std::nullopt;
        }
        return overlay(shareId.toString(), active.toBool());
    }
    // Clear needs no members besides its type. A kind this client does not know ends here too and
    // gives none.
    return type == kClear ? std::optional(clear()) : std::nullopt;
}

// A colour of another type is left automatic rather than losing the stroke.
std::optional<DrawingPayload> DrawingPayload::decodeStart(const QJsonObject &object)
{
    const QJsonValue strokeId = object.value(kStrokeId);
    const QJsonValue shareId = object.value(kShareId);
    const QJsonValue widthFactor = object.value(kWidthFactor);
    const std::optional<DrawingPoint> point = decodePoint(object.value(kPoint));
    // Each of these members is required, and a missing one reads as undefined, which fails its
    // type test. Ranges are not tested: a widthFactor of 9 or of -1 decodes.
    if (!strokeId.isString() || !shareId.isString() || !widthFactor.isDouble() || !point) {
        return std::nullopt;
    }
    // The text of a colour is passed on unparsed, so a string that is not in the "#RRGGBB" form
    // also gets through.
    const QJsonValue color = object.value(kColor);
    return start({strokeId.toString(), shareId.toString(), widthFactor.toDouble(),
                  color.isString() ? std::optional(color.toString()) : std::nullopt, *point});
}

// Unreadable points are skipped so the readable ones of the batch still show.
std::optional<DrawingPayload> DrawingPayload::decodePoints(const QJsonObject &object)
{
    const QJsonValue strokeId = object.value(kStrokeId);
    if (!strokeId.isString() || !object.value(kPointList).isArray()) {
        return std::nullopt;
    }
    QList<DrawingPoint> list;
    for (const QJsonValue &element : object.value(kPointList).toArray()) {
        // With the elements {"x":0.1,"y":0.2}, {"x":"a"} and {"x":0.3,"y":0.4}, the first and
        // third are kept in that order. If none is readable the result is still a message, with an
        // empty list.
        if (const std::optional<DrawingPoint> point = decodePoint(element)) {
            list.append(*point);
        }
    }
    return points(strokeId.toString(), list);
}

// Coordinates are taken as sent: the drawing side keeps them within the
// picture, and a reader that clamped would move a point others see elsewhere.
std::optional<DrawingPoint> DrawingPayload::decodePoint(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // toObject gives an empty object for any other type, so both coordinates must be present as
    // numbers. Qt counts whole numbers as doubles here, so 1 is as good as 1.0.
    if (!value.isObject() || !object.value(kX).isDouble() || !object.value(kY).isDouble()) {
        return std::nullopt;
    }
    return DrawingPoint {object.value(kX).toDouble(), object.value(kY).toDouble()};
}
