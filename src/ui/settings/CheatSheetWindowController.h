#pragma once

#include "settings/ShortcutEntry.h"
#include "ui/settings/ShortcutSheetModel.h"

#include <QList>
#include <QSize>

#include <memory>

class Localization;
class QQuickView;

// The keyboard-shortcut window: a fixed list made once at launch, then only
// shown and hidden. Its title is looked up once, here.
class CheatSheetWindowController
{
public:
    static constexpr QSize kSize {420, 460};

    CheatSheetWindowController(QList<ShortcutEntry> entries, const Localization &localization);
    ~CheatSheetWindowController();

    QQuickView *window() const { return m_window.get(); }
    bool isVisible() const;
    // Hidden: shown in front with the keyboard; shown: hidden.
    void toggle();
    void orderOut();

private:
    ShortcutSheetModel m_entries;
    std::unique_ptr<QQuickView> m_window;
};
