/*
 * Checks which settings tabs are offered with and without a session, how a tab maps to and from
 * its raw text, and when a route signals a change of tab.
 */
#include "settings/SettingsRoute.h"
#include "settings/SettingsTab.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using enum SettingsTab;

TEST(SettingsTab, WithoutASessionOnlyThisComputersTabsAreOffered)
{
    EXPECT_EQ(SettingsTabs::available(false), (QList<SettingsTab> {personal, devices, camera}));
    EXPECT_EQ(SettingsTabs::available(true),
              (QList<SettingsTab> {personal, devices, camera, integrations, notifications}));
}

TEST(SettingsTab, OnlyTheExactRawValuesNameATab)
{
    for (SettingsTab tab : SettingsTabs::all) {
        EXPECT_EQ(SettingsTabs::fromRawValue(SettingsTabs::rawValue(tab)), tab);
    }
    // Matching is exact: a capital letter, a trailing space or an empty text gives nullopt, not
    // the nearest tab.
    for (const char *text : {"Personal", "", "integrations ", "INTEGRATIONS", "settings"}) {
        EXPECT_EQ(SettingsTabs::fromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
    }
    EXPECT_EQ(SettingsTabs::labelKey(integrations), QStringLiteral("settings.tabs.integrations"));
}

TEST(SettingsRoute, StartsOnPersonalAndAnnouncesOnlyRealChanges)
{
    SettingsRoute route;
    QSignalSpy changes(&route, &SettingsRoute::tabChanged);
    EXPECT_EQ(route.tab(), personal);
    route.setTab(personal);
    EXPECT_EQ(changes.count(), 0);
    route.setTab(integrations);
    // Setting the same tab again must stay silent, so the spy counts 1 and not 2.
    route.setTab(integrations);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(route.tab(), integrations);
}

} // namespace
