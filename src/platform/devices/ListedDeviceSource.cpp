#include "platform/devices/ListedDeviceSource.h"

#include <QMetaObject>

void ListedDeviceSource::setAudioInputs(const QList<DeviceOption> &devices)
{
    m_audioInputs = devices;
    reportChange();
}

void ListedDeviceSource::setAudioOutputs(const QList<DeviceOption> &devices)
{
    m_audioOutputs = devices;
    reportChange();
}

void ListedDeviceSource::setCameras(const QList<DeviceOption> &devices)
{
    m_cameras = devices;
    reportChange();
}

void ListedDeviceSource::setListed(bool listed)
{
    m_isListed = listed;
    reportChange();
}

void ListedDeviceSource::reportChange()
{
    QMetaObject::invokeMethod(
        this, [this] { emit devicesChanged(); }, Qt::QueuedConnection);
}
