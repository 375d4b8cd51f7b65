#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The tabs of the settings window, in the order the tab bar shows them.
enum class SettingsTab { personal, devices, camera, integrations, notifications };

namespace SettingsTabs {

inline constexpr std::array<SettingsTab, 5> all = {SettingsTab::personal, SettingsTab::devices, SettingsTab::camera,
                                                   SettingsTab::integrations, SettingsTab::notifications};

QString rawValue(SettingsTab tab);
// Exactly the five raw values, spelled as they are; none for anything else.
std::optional<SettingsTab> fromRawValue(const QString &text);
// The key of the tab's label in the string tables.
QString labelKey(SettingsTab tab);
// Integrations and notifications belong to an account, so without one
// only the tabs of this computer are offered.
QList<SettingsTab> available(bool hasSession);

} // namespace SettingsTabs
