#include "platform/devices/SystemDeviceSource.h"

#include <QAudioDevice>
#include <QCameraDevice>

namespace {

template<typename Device> QList<DeviceOption> optionsOf(const QList<Device> &devices)
{
    QList<DeviceOption> options;
    options.reserve(devices.size());
    for (const Device &device : devices) {
        options.append(
            DeviceOption {SystemDeviceSource::textId(device.id()), device.description(), device.isDefault()});
    }
    return options;
}

} // namespace

SystemDeviceSource::SystemDeviceSource(QObject *parent)
    : DeviceSource(parent)
{
    connect(&m_devices, &QMediaDevices::audioInputsChanged, this, &DeviceSource::devicesChanged);
    connect(&m_devices, &QMediaDevices::audioOutputsChanged, this, &DeviceSource::devicesChanged);
    connect(&m_devices, &QMediaDevices::videoInputsChanged, this, &DeviceSource::devicesChanged);
}

QList<DeviceOption> SystemDeviceSource::audioInputs() const
{
    return optionsOf(QMediaDevices::audioInputs());
}

QList<DeviceOption> SystemDeviceSource::audioOutputs() const
{
    return optionsOf(QMediaDevices::audioOutputs());
}

QList<DeviceOption> SystemDeviceSource::cameras() const
{
    return optionsOf(QMediaDevices::videoInputs());
}

QString SystemDeviceSource::textId(const QByteArray &id)
{
    return QString::fromLatin1(id.toPercentEncoding("/:"));
}
