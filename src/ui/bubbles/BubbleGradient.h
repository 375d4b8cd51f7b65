#pragma once

#include "ui/bubbles/BubbleGeometry.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A circle filling the item, painted with one of a bubble's gradients: the
// ring's sweep, the fill of a face without video, the glow behind the bubble
// or the shade under the hover name. The bubble's geometry comes from the
// properties; the item's own size only says how large the circle is drawn.
class BubbleGradient : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // "ring", "fill", "aura" or "hoverShade"; anything else paints nothing.
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY geometryInputChanged)
    Q_PROPERTY(double diameter READ diameter WRITE setDiameter NOTIFY geometryInputChanged)
    Q_PROPERTY(double hue READ hue WRITE setHue NOTIFY geometryInputChanged)
    Q_PROPERTY(bool isHighlighted READ isHighlighted WRITE setHighlighted NOTIFY geometryInputChanged)
    Q_PROPERTY(bool isSpeaking READ isSpeaking WRITE setSpeaking NOTIFY geometryInputChanged)
    Q_PROPERTY(double pulse READ pulse WRITE setPulse NOTIFY geometryInputChanged)

public:
    enum class Kind { none, ring, fill, aura, hoverShade };

    explicit BubbleGradient(QQuickItem *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    QString kindName() const;
    void setKindName(const QString &name);
    double diameter() const { return m_geometry.diameter; }
    void setDiameter(double diameter);
    double hue() const { return m_geometry.hue; }
    void setHue(double hue);
    bool isHighlighted() const { return m_geometry.isHighlighted; }
    void setHighlighted(bool isHighlighted);
    bool isSpeaking() const { return m_geometry.isSpeaking; }
    void setSpeaking(bool isSpeaking);
    double pulse() const { return m_geometry.pulse; }
    void setPulse(double pulse);

    void paint(QPainter *painter) override;

signals:
    void geometryInputChanged();

private:
    template<typename T> void change(T &field, const T &value);
    void paintRadial(QPainter *painter, const BubbleGeometry::RadialGradient &gradient);

    Kind m_kind = Kind::none;
    BubbleGeometry m_geometry;
};
