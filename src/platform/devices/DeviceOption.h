#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One microphone, speaker or camera this computer offers. Where a device is
// chosen by id, the empty id stands for the system's default device.
struct DeviceOption
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isSystemDefault MEMBER isSystemDefault)

public:
    // Stable across runs, since a chosen device is remembered by it.
    QString id {};
    QString name {};
    bool isSystemDefault = false;

    bool operator==(const DeviceOption &) const = default;
};
