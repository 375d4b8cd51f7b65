#include "platform/devices/SystemDeviceSource.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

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
}

SystemDeviceSource::~SystemDeviceSource() = default;

QList<DeviceOption> SystemDeviceSource::audioInputs() const
{
    watch();
    return optionsOf(QMediaDevices::audioInputs());
}

QList<DeviceOption> SystemDeviceSource::audioOutputs() const
{
    watch();
    return optionsOf(QMediaDevices::audioOutputs());
}

QList<DeviceOption> SystemDeviceSource::cameras() const
{
    watch();
    return optionsOf(QMediaDevices::videoInputs());
}

// A change before the first look changes nothing anyone has seen.
void SystemDeviceSource::watch() const
{
    if (m_watcher) {
        return;
    }
    m_watcher = std::make_unique<QMediaDevices>();
    auto *self = const_cast<SystemDeviceSource *>(this);
    connect(m_watcher.get(), &QMediaDevices::audioInputsChanged, self, &DeviceSource::devicesChanged);
    connect(m_watcher.get(), &QMediaDevices::audioOutputsChanged, self, &DeviceSource::devicesChanged);
    connect(m_watcher.get(), &QMediaDevices::videoInputsChanged, self, &DeviceSource::devicesChanged);
}

QString SystemDeviceSource::textId(const QByteArray &id)
{
    return QString::fromLatin1(id.toPercentEncoding("/:"));
}
