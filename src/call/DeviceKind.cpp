/*
 * Turns device kinds into fixed texts and back.
 */
#include "call/DeviceKind.h"

QString rawValue(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::microphone: return QStringLiteral("microphone");
    case DeviceKind::speaker: return QStringLiteral("speaker");
    case DeviceKind::camera: break;
    }
    return QStringLiteral("camera");
}

std::optional<DeviceKind> deviceKindNamed(const QString &text)
{
    // Searching rawValue's own results keeps both directions in step; an unknown text gives none.
    for (DeviceKind kind : kDeviceKinds) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

QString nameKey(DeviceKind kind)
{
    // The camera's key is "room.deviceNotice.camera", so changing a raw value changes this key
    // too.
    return QStringLiteral("room.deviceNotice.") + rawValue(kind);
}
