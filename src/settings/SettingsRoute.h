#pragma once

#include "settings/SettingsTab.h"

#include <QObject>

// The one selected settings tab, shared by the settings window, its tab bar
// and every road that opens settings on a particular tab. It outlives the
// window's visibility, so a reopened window shows the tab last chosen.
class SettingsRoute : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    SettingsTab tab() const { return m_tab; }
    // The tab already held changes nothing and is not announced.
    void setTab(SettingsTab tab);

signals:
    void tabChanged();

private:
    SettingsTab m_tab = SettingsTab::personal;
};
