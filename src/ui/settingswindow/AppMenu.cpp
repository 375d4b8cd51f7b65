/*
 * Gives Qt Quick windows the application's keys and runs what each stands for. attach walks the
 * items and has addShortcut create a QML Shortcut for each, with its action kept in m_actions
 * under the shortcut object. An activation arrives at runActivatedShortcut, which finds the action
 * by its sender; for ordinary commands that action is perform, which picks the application
 * callback.
 */
#include "ui/settingswindow/AppMenu.h"

#include "foundation/Log.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>

QList<AppMenu::Item> AppMenu::items()
{
    return {
        {QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), Command::openSettings},
        {QStringLiteral("Keyboard Shortcuts"), QKeySequence(Qt::CTRL | Qt::Key_Slash), Command::showShortcuts},
        {QStringLiteral("Close the top-most panel"), QKeySequence(Qt::Key_Escape), Command::escape},
        {QStringLiteral("Quit Plendix"), QKeySequence(Qt::CTRL | Qt::Key_Q), Command::quit},
    };
}

AppMenu::AppMenu(Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_callbacks(std::move(callbacks))
{
}

void AppMenu::attach(QQuickView *window, const WindowKeys &keys)
{
    for (const Item &item : items()) {
        if (item.command != Command::escape) {
            const Command command = item.command;
            // Escape runs the window's own callback here, not perform and the application-wide
            // onEscape.
            addShortcut(window, item.keys, [this, command] { perform(command); });
        } else if (keys.onEscape) {
            addShortcut(window, item.keys, keys.onEscape);
        }
    }
    // Ctrl+W belongs to single windows, so it is not among items().
    if (keys.onClose) {
        addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_W), keys.onClose);
    }
}

void AppMenu::addShortcut(QQuickView *window, const QKeySequence &keys, std::function<void()> action)
{
    QQmlComponent component(window->engine());
    component.setData("import QtQuick\nShortcut { context: Qt.WindowShortcut }", QUrl());
    // PortableText spells the keys the same in every language, for example "Ctrl+," for the
    // settings command. The created object outlives the local component.
    QObject *shortcut = component.createWithInitialProperties(
        {{QStringLiteral("sequence"), keys.toString(QKeySequence::PortableText)}});
    if (!shortcut) {
        Log::write(Log::Category::app,
                   QStringLiteral("A window shortcut could not be made: ") + component.errorString());
        return;
    }
    // Owned by the window's content, so it matches while that window has the
    // focus and goes with it.
    shortcut->setParent(window->contentItem());
    m_actions.insert(shortcut, std::move(action));
    // The object is known only as a QObject, so the signal has to be named by string, and the slot
    // recovers the shortcut through sender().
    connect(shortcut, SIGNAL(activated()), this, SLOT(runActivatedShortcut()));
    // The pointer serves only as a key here, as the object is already being torn down. Without the
    // removal, a later object at the same address could meet a stale action.
    connect(shortcut, &QObject::destroyed, this, [this](QObject *gone) { m_actions.remove(gone); });
}

void AppMenu::runActivatedShortcut()
{
    // A copy, so an action that closes its window, and with it the shortcut and its entry, can
    // still run to its end. An unknown sender gives an empty function.
    const auto action = m_actions.value(sender());
    if (action) {
        action();
    }
}

void AppMenu::perform(Command command) const
{
    const std::function<void()> *callback = nullptr;
    switch (command) {
    case Command::openSettings: callback = &m_callbacks.onOpenSettings; break;
    case Command::showShortcuts: callback = &m_callbacks.onShowShortcuts; break;
    case Command::escape: callback = &m_callbacks.onEscape; break;
    case Command::quit: callback = &m_callbacks.onQuit; break;
    }
    if (callback && *callback) {
        (*callback)();
    }
}
