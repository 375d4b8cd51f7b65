#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QQuickView;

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

    // What Escape and Ctrl+W do in one window; a window without them leaves
    // those keys to its views (the main window's dialogs close with Escape).
    struct WindowKeys
    {
        std::function<void()> onEscape;
        std::function<void()> onClose;
    };

    // The application menu, top to bottom. Fixed English, like the keys.
    static QList<Item> items();

    explicit AppMenu(Callbacks callbacks, QObject *parent = nullptr);

    // Gives the window the commands' keys. They are Qt Quick shortcuts: a
    // widget shortcut never matches a Qt Quick window under QApplication, and
    // these give way to an open popup and to a field that wants the key.
    void attach(QQuickView *window, const WindowKeys &keys = {});
    // What choosing the item does; a command without a callback does nothing.
    void perform(Command command) const;

private slots:
    void runActivatedShortcut();

private:
    void addShortcut(QQuickView *window, const QKeySequence &keys, std::function<void()> action);

    Callbacks m_callbacks;
    QHash<QObject *, std::function<void()>> m_actions;
};
