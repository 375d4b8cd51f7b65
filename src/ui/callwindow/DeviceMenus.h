#pragma once

#include "call/DeviceKind.h"
#include "platform/devices/DeviceOption.h"
#include "ui/kit/PlendixMenu.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class CallSession;
class Localization;

// The device menus of the microphone and camera controls: the system default,
// every offered device with the saved choice ticked, and the way to the
// settings. Built afresh from the engine each time a menu opens.
namespace DeviceMenus {

// A device id, none for the system default.
using Select = std::function<void(DeviceKind, std::optional<QString>)>;
// The settings tab by its name: "devices" or "camera".
using OpenSettings = std::function<void(const QString &tab)>;

struct Actions
{
    Select select;
    OpenSettings openSettings;
};

// Only an exact id match is ticked; a saved device that is no longer offered
// leaves every entry unticked, the default one included.
QList<PlendixMenuItem> deviceItems(DeviceKind kind, const QList<DeviceOption> &options,
                                   const std::optional<QString> &selected, const QString &defaultLabel,
                                   const QString &settingsLabel, const QString &settingsTab, const Actions &actions);

QList<PlendixMenuItem> microphoneMenu(const CallSession &session, const Localization &localization,
                                      const Actions &actions);
// backgroundKey names the entry that opens the camera settings; each
// surface words it its own way.
QList<PlendixMenuItem> cameraMenu(const CallSession &session, const Localization &localization,
                                  const QString &backgroundKey, const Actions &actions);

// Hands the choice to the engine, which saves it and moves live media over.
void select(CallSession &session, DeviceKind kind, const std::optional<QString> &id);

} // namespace DeviceMenus
