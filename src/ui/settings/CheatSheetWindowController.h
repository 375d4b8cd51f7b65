#pragma once

#include "settings/ShortcutEntry.h"
#include "ui/settings/ShortcutSheetModel.h"

#include <QList>
#include <QSize>

#include <memory>

class Localization;
class QQuickView;

// The keyboard-shortcut window, made once at launch, then shown and hidden;
// its rows follow what the shell hands it. Its title is looked up once, here.
class CheatSheetWindowController
{
public:
    static constexpr QSize kSize {420, 460};

    CheatSheetWindowController(QList<ShortcutEntry> entries, const Localization &localization);
    ~CheatSheetWindowController();

    QQuickView *window() const { return m_window.get(); }
    ShortcutSheetModel &entries() { return m_entries; }
    bool isVisible() const;
    // Hidden: shown in front with the keyboard; shown: hidden.
    void toggle();
    void orderOut();

private:
    ShortcutSheetModel m_entries;
    std::unique_ptr<QQuickView> m_window;
};
