#pragma once

#include "platform/devices/DeviceOption.h"

#include <QList>
#include <QObject>

// The devices this computer has now, as the system last reported them. A
// read never waits on the system; the lists keep the system's order.
class DeviceSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<DeviceOption> audioInputs() const = 0;
    virtual QList<DeviceOption> audioOutputs() const = 0;
    virtual QList<DeviceOption> cameras() const = 0;
    // Whether the system has reported its devices yet: until then the lists
    // are empty for want of an answer, not for want of devices.
    virtual bool isListed() const { return true; }

signals:
    // Some list may have changed: a device came or went, the system's
    // default moved, or the system reported its devices for the first time.
    void devicesChanged();
};
