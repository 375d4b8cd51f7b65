#pragma once

#include <QString>

#include <array>
#include <optional>

// The three kinds of device the call uses, in the order they are offered.
enum class DeviceKind { microphone, speaker, camera };

inline constexpr std::array<DeviceKind, 3> kDeviceKinds {DeviceKind::microphone, DeviceKind::speaker,
                                                         DeviceKind::camera};

// "microphone", "speaker" or "camera".
QString rawValue(DeviceKind kind);
// The kind of exactly that raw value; case matters.
std::optional<DeviceKind> deviceKindNamed(const QString &rawValue);
// The string-table key of the kind's name as the user reads it.
QString nameKey(DeviceKind kind);
