#pragma once

#include "ui/callwindow/TileActions.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// A share bubble of the floating row: a click opens the share full size; it
// has no menu and nothing to switch on.
class FloatingShareActions : public TileActions
{
    Q_OBJECT
    QML_ELEMENT
    // What a click does, also the bubble's tooltip and accessible name.
    Q_PROPERTY(QString label READ actionLabel WRITE setLabel NOTIFY changed)

public:
    using TileActions::TileActions;

    void setLabel(const QString &label);

    QString actionLabel() const override { return m_label; }
    bool isPressed() const override { return false; }
    bool hasMenu() const override { return false; }
    QList<PlendixMenuItem> menuItems() override { return {}; }
    void runPrimaryAction() override { emit openRequested(); }

signals:
    void openRequested();

private:
    QString m_label;
};
