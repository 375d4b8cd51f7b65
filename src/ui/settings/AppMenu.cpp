/*
 * Lists the application's commands with their keys and maps each command to its callback. attach
 * makes one shortcut per item as a child of the given window and connects its activation to
 * perform, which picks the callback.
 */
#include "ui/settings/AppMenu.h"

#include <QShortcut>
#include <QWindow>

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

void AppMenu::attach(QWindow *window, bool withEscape)
{
    for (const Item &item : items()) {
        // With withEscape false, three of the four items get a shortcut.
        if (item.command == Command::escape && !withEscape) {
            continue;
        }
        auto *shortcut = new QShortcut(item.keys, window);
        // Copied because item refers into a temporary list that is gone once the loop ends, long
        // before the lambda runs.
        const Command command = item.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { perform(command); });
    }
}

void AppMenu::perform(Command command) const
{
    // A pointer avoids copying the std::function, and it stays null for a value outside the enum.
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
