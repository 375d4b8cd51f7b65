#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWindow;

// The application's own commands and their keys. The desktop gives no
// global menu bar, so each command is a shortcut of the windows it is
// attached to; the editing keys (undo, redo, cut, copy, paste, select all)
// are the text fields' own.
class AppMenu : public QObject
{
    Q_OBJECT

public:
    enum class Command { openSettings, showShortcuts, escape, quit };

    struct Item
    {
        QString title;
        QKeySequence keys;
        Command command;
    };

    struct Callbacks
    {
        std::function<void()> onOpenSettings;
        std::function<void()> onShowShortcuts;
        std::function<void()> onEscape;
        std::function<void()> onQuit;
    };

    // The application menu, top to bottom. Fixed English, like the keys.
    static QList<Item> items();

    explicit AppMenu(Callbacks callbacks, QObject *parent = nullptr);

    // Gives the window the commands' keys. Escape is left to windows whose
    // views do not close their own dialogs with it.
    void attach(QWindow *window, bool withEscape);
    // What choosing the item does; a command without a callback does nothing.
    void perform(Command command) const;

private:
    Callbacks m_callbacks;
};
