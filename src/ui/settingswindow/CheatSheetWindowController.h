#pragma once

#include "settings/ShortcutEntry.h"
#include "ui/settingswindow/ShortcutSheetModel.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class Localization;
class QQuickView;

// The keyboard-shortcut window, made the first time it is asked for, then
// shown and hidden; its rows follow what the shell hands it. Its title is
// looked up once, here.
class CheatSheetWindowController
{
public:
    static constexpr QSize kSize {420, 460};

    CheatSheetWindowController(QList<ShortcutEntry> entries, const Localization &localization);
    ~CheatSheetWindowController();

    // Made on the first call.
    QQuickView *window();
    ShortcutSheetModel &entries() { return m_entries; }
    bool isVisible() const;
    // Hidden: shown in front with the keyboard; shown: hidden.
    void toggle();
    void orderOut();

    // Told of the window once, when it is made.
    std::function<void(QQuickView &)> onWindowMade;

private:
    const QString m_title;
    ShortcutSheetModel m_entries;
    std::unique_ptr<QQuickView> m_window;
};
