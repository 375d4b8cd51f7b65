/*
 * Builds the entries of the microphone and camera menus and passes a picked device on to the
 * call's own media. Both menus get their device part from deviceItems(); cameraMenu() puts one
 * more entry in front. The entries hold copies of the callbacks and ids they need, so they can run
 * after the building functions have returned.
 */
#include "ui/callwindow/DeviceMenus.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"

namespace {

const QString kCheckmark = QStringLiteral("checkmark");

// Leaves kind at PlendixMenuItem's own default; only separator() sets it.
PlendixMenuItem item(const QString &title, const QString &image, std::function<void()> action)
{
    PlendixMenuItem entry;
    entry.title = title;
    entry.systemImage = image;
    entry.action = std::move(action);
    return entry;
}

PlendixMenuItem separator()
{
    PlendixMenuItem entry;
    entry.kind = PlendixMenuItem::Kind::separator;
    return entry;
}

} // namespace

namespace DeviceMenus {

// Both callbacks in actions must be set, as the entries call them unchecked and an empty
// std::function throws.
QList<PlendixMenuItem> deviceItems(DeviceKind kind, const QList<DeviceOption> &options,
                                   const std::optional<QString> &selected, const QString &defaultLabel,
                                   const QString &settingsLabel, const QString &settingsTab, const Actions &actions)
{
    QList<PlendixMenuItem> items;
    // No saved choice means the system default, so this entry is ticked then and hands on
    // std::nullopt when picked. Inside the lambda, select is the caller's callback and hides this
    // namespace's function of that name.
    items.append(item(defaultLabel, selected ? QString() : kCheckmark,
                      [select = actions.select, kind] { select(kind, std::nullopt); }));
    items.append(separator());
    for (const DeviceOption &option : options) {
        const bool isChosen = selected && *selected == option.id;
        // The id is copied because option refers into the caller's list, which may be gone by the
        // time the entry is clicked.
        items.append(item(option.name, isChosen ? kCheckmark : QString(),
                          [select = actions.select, kind, id = option.id] { select(kind, id); }));
    }
    items.append(separator());
    items.append(item(settingsLabel, QString(),
                      [openSettings = actions.openSettings, settingsTab] { openSettings(settingsTab); }));
    return items;
}

QList<PlendixMenuItem> microphoneMenu(const CallSession &session, const Localization &localization,
                                      const Actions &actions)
{
    return deviceItems(DeviceKind::microphone, session.ownMedia()->devices().microphones(),
                       session.ownMedia()->deviceSettings().selection(DeviceKind::microphone),
                       localization.text(QStringLiteral("devices.defaultMic")),
                       localization.text(QStringLiteral("devices.audioSettings")), QStringLiteral("devices"), actions);
}

QList<PlendixMenuItem> cameraMenu(const CallSession &session, const Localization &localization,
                                  const QString &backgroundKey, const Actions &actions)
{
    QList<PlendixMenuItem> items;
    // This entry opens the "camera" tab, while the settings entry at the menu's end opens
    // "devices".
    items.append(item(localization.text(backgroundKey), QString(),
                      [openSettings = actions.openSettings] { openSettings(QStringLiteral("camera")); }));
    items.append(separator());
    items.append(deviceItems(DeviceKind::camera, session.ownMedia()->devices().cameras(),
                             session.ownMedia()->deviceSettings().selection(DeviceKind::camera),
                             localization.text(QStringLiteral("devices.defaultCam")),
                             localization.text(QStringLiteral("devices.videoSettings")), QStringLiteral("devices"),
                             actions));
    return items;
}

void select(CallSession &session, DeviceKind kind, const std::optional<QString> &id)
{
    switch (kind) {
    case DeviceKind::microphone: session.ownMedia()->selectMicrophone(id); break;
    case DeviceKind::camera: session.ownMedia()->selectCamera(id); break;
    // The menus built here offer no speakers, so this kind changes nothing.
    case DeviceKind::speaker: break;
    }
}

} // namespace DeviceMenus
