#pragma once

#include "platform/devices/DeviceSource.h"

#include <QByteArray>

#include <memory>

class QMediaDevices;

// The devices Qt Multimedia finds on this computer. Qt Multimedia starts its
// backend (GStreamer, the sound server) on the first look at a list, so
// nothing here touches it before then; changes are watched from that look on.
class SystemDeviceSource : public DeviceSource
{
    Q_OBJECT

public:
    explicit SystemDeviceSource(QObject *parent = nullptr);
    ~SystemDeviceSource() override;

    QList<DeviceOption> audioInputs() const override;
    QList<DeviceOption> audioOutputs() const override;
    QList<DeviceOption> cameras() const override;

    // The text form of a device id Qt gives as bytes: percent-encoded, so
    // that different ids never meet in one text and the same id always
    // reads the same, while a path such as "/dev/video0" stays readable.
    static QString textId(const QByteArray &id);

private:
    void watch() const;

    mutable std::unique_ptr<QMediaDevices> m_watcher;
};
