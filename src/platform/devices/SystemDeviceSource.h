#pragma once

#include "platform/devices/DeviceSource.h"

#include <QByteArray>

class SystemDeviceLister;

// The devices Qt Multimedia finds on this computer. Qt Multimedia waits on
// the sound server (half a minute when it hangs), so the lists are read on
// the multimedia thread: reads here return the lists last read there, and a
// new read reports a change. Qt Multimedia starts its backend on the first
// look, so nothing here touches it before a list is first asked for; changes
// are watched from then on.
class SystemDeviceSource : public DeviceSource
{
    Q_OBJECT

public:
    explicit SystemDeviceSource(QObject *parent = nullptr);
    ~SystemDeviceSource() override;

    QList<DeviceOption> audioInputs() const override;
    QList<DeviceOption> audioOutputs() const override;
    QList<DeviceOption> cameras() const override;
    bool isListed() const override;

    // The text form of a device id Qt gives as bytes: percent-encoded, so
    // that different ids never meet in one text and the same id always
    // reads the same, while a path such as "/dev/video0" stays readable.
    static QString textId(const QByteArray &id);

private:
    void startListing() const;
    void take(const QList<DeviceOption> &audioInputs, const QList<DeviceOption> &audioOutputs,
              const QList<DeviceOption> &cameras);

    // Started by the first read, which a const reader may be the one to make.
    mutable SystemDeviceLister *m_lister = nullptr;
    bool m_isListed = false;
    QList<DeviceOption> m_audioInputs;
    QList<DeviceOption> m_audioOutputs;
    QList<DeviceOption> m_cameras;
};
