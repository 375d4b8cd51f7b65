#pragma once

#include "ui/kit/PlendixMenuSliderRow.h"

#include <QHash>
#include <QImage>
#include <QJSValue>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQuickItem;

// One entry of a native menu, described as a value.
struct PlendixMenuItem
{
    enum class Kind { heading, item, toggle, slider, submenu, separator };

    Kind kind = Kind::item;
    QString title;
    QString systemImage;
    // Drawn in its own colours in place of the symbol, when set.
    QImage image;
    bool isEnabled = true;
    bool isDestructive = false;
    bool isOn = false;
    std::function<void()> action;
    PlendixMenuSlider slider;
    QList<PlendixMenuItem> items;
};

enum class PlendixMenuEdge { above, below };

// Builds native menus from entries and runs their actions. Commands, toggles
// and sliders are tagged 1, 2, 3 … depth first over the whole tree; headings,
// separators and submenu entries keep tag 0. The host owns the menu it built
// last and that menu's closures: building again, or the host going away,
// closes the old menu and drops its closures, so a menu that outlives the view
// that opened it can never run a stale action.
class PlendixMenuHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PlendixMenuHost(QObject *parent = nullptr);
    ~PlendixMenuHost() override;

    QMenu *build(const QList<PlendixMenuItem> &items);
    QMenu *menu() const { return m_menu.get(); }

    // Builds the menu and shows it beside `anchor`, 6 px beyond its top edge
    // (above) or bottom edge (below), aligned with its left edge. Entries are
    // JS objects: {kind, title, systemImage, enabled, destructive, on, action,
    // items, label, accessibilityLabel, percent, minimumPercent,
    // maximumPercent, stepPercent, valueText, onChange}.
    Q_INVOKABLE void popUp(const QJSValue &entries, QQuickItem *anchor, const QString &edge);
    void popUp(const QList<PlendixMenuItem> &items, QQuickItem *anchor, PlendixMenuEdge edge);

    static QList<PlendixMenuItem> itemsFrom(const QJSValue &entries);

    // Runs the closure of that tag; an unknown tag does nothing.
    void run(int tag);
    // A title as a menu shows it, on one line. Names typed by people may hold
    // "&", which a menu takes for the mark of a hidden accelerator, a tab,
    // where it starts the shortcut's column, and line breaks or other control
    // characters, which spill the title over the entries around it.
    static QString shownTitle(QString title);
    // The colour a destructive entry's title is drawn in: danger, or the
    // highlighted-text colour while the pointer or the keyboard is on it.
    static QColor titleColour(bool highlighted);
    bool isDestructive(const QAction *action) const;
    PlendixMenuSliderRow *sliderRow(int tag) const { return m_sliderRows.value(tag); }

private:
    void append(QMenu *menu, const QList<PlendixMenuItem> &items);
    int nextTagFor(std::function<void()> action);
    void highlight(QAction *action);

    std::unique_ptr<QMenu> m_menu;
    QHash<int, std::function<void()>> m_actions;
    QHash<int, PlendixMenuSliderRow *> m_sliderRows;
    QHash<int, QString> m_destructiveTitles;
    int m_nextTag = 0;
};
