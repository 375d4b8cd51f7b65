#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The measures and colours of the call controls' glass look.
class GlassStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor pillFill READ pillFill CONSTANT)
    Q_PROPERTY(QColor popoverFill READ popoverFill CONSTANT)
    Q_PROPERTY(QColor badgeFill READ badgeFill CONSTANT)
    Q_PROPERTY(QColor chevronFill READ chevronFill CONSTANT)

public:
    explicit GlassStyle(QObject *parent = nullptr);

    // A rounded square's radius is 0.28 of its side to the nearest point,
    // halves away from zero; a circle's is half its side.
    Q_INVOKABLE static double cornerRadius(double size, bool isSquare);
    Q_INVOKABLE static double iconSize(double size, bool isSquare);
    Q_INVOKABLE static QColor surfaceFill(bool isDanger, bool isActive, bool isHovered);
    Q_INVOKABLE static QColor surfaceBorder(bool isDanger);
    Q_INVOKABLE static QColor iconColour(bool isDanger, bool isActive);

    static QColor pillFill();
    static QColor popoverFill();
    static QColor badgeFill();
    static QColor chevronFill();
};
