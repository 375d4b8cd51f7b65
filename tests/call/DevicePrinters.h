/*
 * Lets GoogleTest show device values readably when a comparison fails, for example builtin
 * "Built-in" (default), and stored settings in their encoded form.
 */
#pragma once

#include "call/DeviceSettings.h"
#include "platform/devices/DeviceOption.h"

#include <ostream>

inline void PrintTo(const DeviceOption &device, std::ostream *out)
{
    *out << device.id.toStdString() << " \"" << device.name.toStdString() << '"'
         << (device.isSystemDefault ? " (default)" : "");
}

inline void PrintTo(const DeviceSettings::Stored &stored, std::ostream *out)
{
    *out << stored.encoded().toStdString();
}
