#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// A spot on a shared picture: 0 to 1 from its left to its right edge and
// from its top to its bottom edge, so it lands on the same spot whatever the
// size each participant shows the picture at.
struct DrawingPoint
{
    double x = 0.0;
    double y = 0.0;

    bool operator==(const DrawingPoint &) const = default;
};

// One drawing message as it travels between the participants of a call on
// the "drawing" topic. Every participant's client reads and writes this same
// form; the sender is never part of it but named by the media server.
struct DrawingPayload
{
    // The opening of a stroke over a share.
    struct Stroke
    {
        QString strokeId;
        QString shareId;
        // The line width as a fraction of the shown width of the share.
        double widthFactor = 0.0;
        // "#RRGGBB"; none lets every receiver colour it from the author's hue.
        std::optional<QString> color;
        DrawingPoint point;

        bool operator==(const Stroke &) const = default;
    };

    // Further points of a stroke, in drawing order.
    struct Points
    {
        QString strokeId;
        QList<DrawingPoint> points;

        bool operator==(const Points &) const = default;
    };

    struct End
    {
        QString strokeId;

        bool operator==(const End &) const = default;
    };

    // The sharer draws the annotations of the share into its picture itself
    // (active), or stopped doing so.
    struct Overlay
    {
        QString shareId;
        bool active = false;

        bool operator==(const Overlay &) const = default;
    };

    // Every stroke of the sender goes.
    struct Clear
    {
        bool operator==(const Clear &) const = default;
    };

    std::variant<Stroke, Points, End, Overlay, Clear> value;

    static DrawingPayload start(const Stroke &stroke);
    static DrawingPayload points(const QString &strokeId, const QList<DrawingPoint> &points);
    static DrawingPayload end(const QString &strokeId);
    static DrawingPayload overlay(const QString &shareId, bool active);
    static DrawingPayload clear();

    // Compact JSON; empty when it cannot be written.
    QByteArray encoded() const;
    // None unless the bytes are a drawing message of a known kind with every
    // member it needs; never throws.
    static std::optional<DrawingPayload> decode(const QByteArray &bytes);

    bool operator==(const DrawingPayload &) const = default;

private:
    static std::optional<DrawingPayload> decodeStart(const QJsonObject &object);
    static std::optional<DrawingPayload> decodePoints(const QJsonObject &object);
    static std::optional<DrawingPoint> decodePoint(const QJsonValue &value);
};
