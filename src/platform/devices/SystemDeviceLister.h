#pragma once

#include "platform/devices/DeviceOption.h"

#include <QList>
#include <QObject>

#include <memory>

class QMediaDevices;

// Reads Qt Multimedia's device lists on the multimedia thread, where it
// lives: once when started, and again whenever Qt reports a change. A read
// may wait there as long as the sound server keeps Qt Multimedia waiting.
class SystemDeviceLister : public QObject
{
    Q_OBJECT

public:
    SystemDeviceLister();
    ~SystemDeviceLister() override;

    // On the multimedia thread.
    void start();

signals:
    void listed(const QList<DeviceOption> &audioInputs, const QList<DeviceOption> &audioOutputs,
                const QList<DeviceOption> &cameras);

private:
    void read();

    std::unique_ptr<QMediaDevices> m_watcher;
};
