/*
 * Makes one Qt Quick window on demand and keeps it: hiding does not destroy it, so later showings
 * reuse the same view.
 */
#include "ui/settingswindow/CheatSheetWindowController.h"

#include "foundation/Localization.h"
#include "ui/kit/HostedView.h"

#include <QQuickView>

CheatSheetWindowController::CheatSheetWindowController(QList<ShortcutEntry> entries, const Localization &localization)
    : m_title(localization.text(QStringLiteral("macApp.shortcuts.windowTitle")))
    , m_entries(std::move(entries))
{
}

// Defined here because unique_ptr needs the complete QQuickView type, which the header only
// declares.
CheatSheetWindowController::~CheatSheetWindowController() = default;

QQuickView *CheatSheetWindowController::window()
{
    if (!m_window) {
        // The view gets a pointer to m_entries, not a copy; m_window is declared after it and so
        // is destroyed first.
        m_window
            = makeHostedView(m_title, QUrl(QStringLiteral("qrc:/qt/qml/Plendix/SettingsWindow/ShortcutCheatSheet.qml")),
                             {{QStringLiteral("entries"), QVariant::fromValue(&m_entries)}}, kSize);
        // Neither resized nor minimised: it is a reference card.
        m_window->setMinimumSize(kSize);
        m_window->setMaximumSize(kSize);
        // A callback set after this point is not told of the window.
        if (onWindowMade) {
            onWindowMade(*m_window);
        }
    }
    return m_window.get();
}

bool CheatSheetWindowController::isVisible() const
{
    return m_window && m_window->isVisible();
}

void CheatSheetWindowController::toggle()
{
    if (isVisible()) {
        orderOut();
        return;
    }
    QQuickView *shown = window();
    shown->show();
    shown->raise();
    shown->requestActivate();
}

void CheatSheetWindowController::orderOut()
{
    if (m_window) {
        m_window->hide();
    }
}
