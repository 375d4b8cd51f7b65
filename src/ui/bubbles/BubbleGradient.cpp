/*
 * Paints one circle with the gradient that the current kind selects. The property setters go
 * through change(), which stores the value and emits geometryInputChanged; the constructor ties
 * that signal to update(), so a later paint() works from the new values. Gradients are computed
 * afresh from m_geometry at each paint.
 */
#include "ui/bubbles/BubbleGradient.h"

#include "ui/kit/DrawingColor.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

template<typename Gradient> void addStops(Gradient &gradient, const QList<BubbleGeometry::Stop> &stops)
{
    for (const BubbleGeometry::Stop &stop : stops) {
        gradient.setColorAt(stop.location, drawingColor(stop.color, stop.opacity));
    }
}

} // namespace

BubbleGradient::BubbleGradient(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &BubbleGradient::geometryInputChanged, this, [this] { update(); });
}

// Setting an equal value does nothing, so views can reassign a property without causing a repaint.
// A direct write to a field would neither repaint nor notify bindings.
template<typename T> void BubbleGradient::change(T &field, const T &value)
{
    if (field != value) {
        field = value;
        emit geometryInputChanged();
    }
}

void BubbleGradient::setKind(Kind kind)
{
    change(m_kind, kind);
}

namespace {

// Both directions of the name conversion read this table, so a new kind needs a row here as well
// as a case in paint(). Kind::none has no row, and its name therefore reads back as an empty
// string.
const QList<std::pair<BubbleGradient::Kind, QString>> &kindNames()
{
    static const QList<std::pair<BubbleGradient::Kind, QString>> names {
        {BubbleGradient::Kind::ring, QStringLiteral("ring")},
        {BubbleGradient::Kind::fill, QStringLiteral("fill")},
        {BubbleGradient::Kind::aura, QStringLiteral("aura")},
        {BubbleGradient::Kind::hoverShade, QStringLiteral("hoverShade")},
    };
    return names;
}

} // namespace

QString BubbleGradient::kindName() const
{
    for (const auto &[kind, name] : kindNames()) {
        if (kind == m_kind) {
            return name;
        }
    }
    return {};
}

void BubbleGradient::setKindName(const QString &name)
{
    Kind chosen = Kind::none;
    for (const auto &[kind, candidate] : kindNames()) {
        if (candidate == name) {
            chosen = kind;
        }
    }
    setKind(chosen);
}

void BubbleGradient::setDiameter(double diameter)
{
    change(m_geometry.diameter, diameter);
}

void BubbleGradient::setHue(double hue)
{
    change(m_geometry.hue, hue);
}

void BubbleGradient::setHighlighted(bool isHighlighted)
{
    change(m_geometry.isHighlighted, isHighlighted);
}

void BubbleGradient::setSpeaking(bool isSpeaking)
{
    change(m_geometry.isSpeaking, isSpeaking);
}

void BubbleGradient::setPulse(double pulse)
{
    change(m_geometry.pulse, pulse);
}

void BubbleGradient::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    switch (m_kind) {
    case Kind::none: break;
    case Kind::ring: {
        // Qt sweeps counter-clockwise from its start angle; the ring turns
        // clockwise, so the stops run backwards from the mirrored angle.
        const BubbleGeometry::ConicGradient ring = m_geometry.ringGradient();
        // A start of 90 degrees points down when counted clockwise, and so does Qt's -90; a stop
        // at 0.25 then goes to 0.75, which is the left side in both.
        QConicalGradient gradient(boundingRect().center(), -ring.startAngle);
        for (const BubbleGeometry::Stop &stop : ring.stops) {
            gradient.setColorAt(1 - stop.location, drawingColor(stop.color, stop.opacity));
        }
        painter->setBrush(gradient);
        painter->drawEllipse(boundingRect());
        break;
    }
    case Kind::fill: paintRadial(painter, m_geometry.fillGradient()); break;
    case Kind::aura: paintRadial(painter, m_geometry.auraGradient()); break;
    case Kind::hoverShade: paintRadial(painter, m_geometry.hoverShade()); break;
    }
}

void BubbleGradient::paintRadial(QPainter *painter, const BubbleGeometry::RadialGradient &radial)
{
    // Radii are in points, whatever size the item is drawn at.
    const QRectF area = boundingRect();
    const double radius = radial.radius;
    // The centre is a fraction of the item: (0.3, 0.25) in a 100 by 100 item lands at (30, 25).
    const QPointF centre(area.left() + radial.centre.x() * area.width(),
                         area.top() + radial.centre.y() * area.height());
    // The floor keeps the radius positive while the diameter is still 0.
    QRadialGradient gradient(centre, std::max(radius, 0.001));
    addStops(gradient, radial.stops);
    painter->setBrush(gradient);
    // Beyond the last stop Qt goes on with that stop's colour, so the aura, transparent from 0.65
    // outwards, shows no edge in an item auraExtent() wide.
    painter->drawEllipse(area);
}
