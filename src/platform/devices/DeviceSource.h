#pragma once

#include "platform/devices/DeviceOption.h"

#include <QList>
#include <QObject>

// The devices this computer has now, as the system reports them. Every read
// asks afresh; the lists keep the system's order.
class DeviceSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<DeviceOption> audioInputs() const = 0;
    virtual QList<DeviceOption> audioOutputs() const = 0;
    virtual QList<DeviceOption> cameras() const = 0;

signals:
    // Some list may have changed: a device came or went, or the system's
    // default moved.
    void devicesChanged();
};
