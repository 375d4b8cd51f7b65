/*
 * Converts tabs to text and back, builds label keys and picks the tabs on offer. rawValue holds
 * the only spelling: fromRawValue searches with it and labelKey appends it, so camera gives
 * settings.tabs.camera.
 */
#include "settings/SettingsTab.h"

QString SettingsTabs::rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::personal: return QStringLiteral("personal");
    case SettingsTab::devices: return QStringLiteral("devices");
    case SettingsTab::camera: return QStringLiteral("camera");
    case SettingsTab::integrations: return QStringLiteral("integrations");
    case SettingsTab::notifications: return QStringLiteral("notifications");
    }
    return {};
}

std::optional<SettingsTab> SettingsTabs::fromRawValue(const QString &text)
{
    // The match is exact and case-sensitive, so "Camera" finds nothing, and a tab missing from all
    // could not be found.
    for (SettingsTab tab : all) {
        if (rawValue(tab) == text) {
            return tab;
        }
    }
    return std::nullopt;
}

QString SettingsTabs::labelKey(SettingsTab tab)
{
    return QStringLiteral("settings.tabs.") + rawValue(tab);
}

QList<SettingsTab> SettingsTabs::available(bool hasSession)
{
    if (hasSession) {
        return QList<SettingsTab>(all.begin(), all.end());
    }
    return {SettingsTab::personal, SettingsTab::devices, SettingsTab::camera};
}
