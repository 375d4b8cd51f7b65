/*
 * Stores the new tab before announcing it, so listeners calling tab() already see it.
 */
#include "settings/SettingsRoute.h"

void SettingsRoute::setTab(SettingsTab tab)
{
    if (tab == m_tab) {
        return;
    }
    m_tab = tab;
    emit tabChanged();
}
