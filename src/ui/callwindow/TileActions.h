#pragma once

#include "ui/kit/PlendixMenu.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a tile's interaction does: its primary action, how that action is
// named, whether it is switched on, and the menu, built anew each time it
// opens. ParticipantTileInteraction runs whichever source it is given.
class TileActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A tile's actions come from a source such as ParticipantBubbleActions.")
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool isPressed READ isPressed NOTIFY changed)
    Q_PROPERTY(bool hasMenu READ hasMenu NOTIFY changed)

public:
    using QObject::QObject;

    virtual QString actionLabel() const = 0;
    virtual bool isPressed() const = 0;
    virtual bool hasMenu() const = 0;
    virtual QList<PlendixMenuItem> menuItems() = 0;
    Q_INVOKABLE virtual void runPrimaryAction() = 0;

signals:
    void changed();
};
