/*
 * Keeps one shortcut window alive and shows or hides it on request. The constructor loads the view
 * with the entries model as a property; toggle and orderOut then only change its visibility.
 */
#include "ui/settings/CheatSheetWindowController.h"

#include "foundation/Localization.h"
#include "ui/kit/HostedView.h"

#include <QQuickView>

CheatSheetWindowController::CheatSheetWindowController(QList<ShortcutEntry> entries, const Localization &localization)
    : m_entries(std::move(entries))
{
    // The view holds a bare pointer to m_entries. That member is declared before m_window, so the
    // window is destroyed first and never outlives its model.
    m_window = makeHostedView(localization.text(QStringLiteral("macApp.shortcuts.windowTitle")),
                              QUrl(QStringLiteral("qrc:/qt/qml/Plendix/Settings/ShortcutCheatSheet.qml")),
                              {{QStringLiteral("entries"), QVariant::fromValue(&m_entries)}}, kSize);
    // Neither resized nor minimised: it is a reference card.
    m_window->setMinimumSize(kSize);
    m_window->setMaximumSize(kSize);
}

CheatSheetWindowController::~CheatSheetWindowController() = default;

bool CheatSheetWindowController::isVisible() const
{
    return m_window->isVisible();
}

void CheatSheetWindowController::toggle()
{
    // A window covered by others still counts as visible, so toggling hides it instead of raising
    // it.
    if (isVisible()) {
        orderOut();
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void CheatSheetWindowController::orderOut()
{
    m_window->hide();
}
