#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The call controls' own icons, each a few shapes on a 24 × 24 grid, drawn at
// any size in the colour of the control around them.
enum class ControlIcon {
    mic,
    micOff,
    cam,
    camOff,
    hand,
    react,
    screenShare,
    draw,
    chat,
    leave,
    people,
    maximize,
    floatingWindow,
    popOut,
    arrowLeft,
    arrowRight,
    lock,
    lockOpen,
    record,
    topPillChat,
    topPillPeople,
    topPillShare,
    more,
    tileMicOff,
    tileMutedForYou,
    tileShareChip,
    connectionPoor,
    connectionLost,
    endCall,
};

// One drawing command of a path, in grid units.
struct IconOp
{
    enum class Kind { move, line, curve, close };

    Kind kind = Kind::move;
    QPointF to;
    QPointF control1;
    QPointF control2;
};

// One element of an icon; its opacity applies to it alone.
struct IconShape
{
    enum class Kind { path, rect, circle, dot };

    Kind kind = Kind::path;
    QList<IconOp> ops;
    QRectF rect;
    double radius = 0;
    QPointF centre;
    double opacity = 1;
};

struct ControlIconDrawing
{
    // Filled icons fill every shape; outline icons stroke all but their dots.
    bool isFilled = false;
    double strokeWidth = 1.8;
    QList<IconShape> shapes;
};

namespace ControlIcons {

inline constexpr int kCount = 29;

QString name(ControlIcon icon);
// Exactly the case names, case-sensitive; nothing for any other text.
std::optional<ControlIcon> fromName(const QString &name);
QList<ControlIcon> all();
ControlIconDrawing drawing(ControlIcon icon);
// The shape's outline with the grid centred in `bounds` at the largest
// square that fits; a dot takes dotRadius.
QPainterPath path(const IconShape &shape, const QRectF &bounds, double dotRadius);

} // namespace ControlIcons

// Draws one control icon filling its square; hidden from accessibility, the
// control around it carries the label.
class ControlIconView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A case name; an unknown one draws nothing.
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit ControlIconView(QQuickItem *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void iconChanged();
    void colorChanged();

private:
    QString m_icon;
    QColor m_color = Qt::white;
};
