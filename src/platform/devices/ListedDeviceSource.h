#pragma once

#include "platform/devices/DeviceSource.h"

// Devices that are what they were last set to: the devices of a computer that
// exists only in this process (a loopback media room's, or a test's), which
// appear, vanish and change their default on request.
class ListedDeviceSource : public DeviceSource
{
    Q_OBJECT

public:
    using DeviceSource::DeviceSource;

    QList<DeviceOption> audioInputs() const override { return m_audioInputs; }
    QList<DeviceOption> audioOutputs() const override { return m_audioOutputs; }
    QList<DeviceOption> cameras() const override { return m_cameras; }
    bool isListed() const override { return m_isListed; }

    // Each reports the change, as the system would, on a later turn of the
    // event loop.
    void setAudioInputs(const QList<DeviceOption> &devices);
    void setAudioOutputs(const QList<DeviceOption> &devices);
    void setCameras(const QList<DeviceOption> &devices);
    // Listed from the start; unlisted, it stands for a system that has not
    // answered yet.
    void setListed(bool listed);

private:
    void reportChange();

    QList<DeviceOption> m_audioInputs;
    QList<DeviceOption> m_audioOutputs;
    QList<DeviceOption> m_cameras;
    bool m_isListed = true;
};
