#pragma once

#include "platform/devices/DeviceSource.h"

#include <QByteArray>
#include <QMediaDevices>

// The devices Qt Multimedia finds on this computer.
class SystemDeviceSource : public DeviceSource
{
    Q_OBJECT

public:
    explicit SystemDeviceSource(QObject *parent = nullptr);

    QList<DeviceOption> audioInputs() const override;
    QList<DeviceOption> audioOutputs() const override;
    QList<DeviceOption> cameras() const override;

    // The text form of a device id Qt gives as bytes: percent-encoded, so
    // that different ids never meet in one text and the same id always
    // reads the same, while a path such as "/dev/video0" stays readable.
    static QString textId(const QByteArray &id);

private:
    QMediaDevices m_devices;
};
