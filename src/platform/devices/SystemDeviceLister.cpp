#include "platform/devices/SystemDeviceLister.h"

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

SystemDeviceLister::SystemDeviceLister() = default;

SystemDeviceLister::~SystemDeviceLister() = default;

void SystemDeviceLister::start()
{
    // Watched before the first read, so that no change falls between the two.
    m_watcher = std::make_unique<QMediaDevices>();
    connect(m_watcher.get(), &QMediaDevices::audioInputsChanged, this, &SystemDeviceLister::read);
    connect(m_watcher.get(), &QMediaDevices::audioOutputsChanged, this, &SystemDeviceLister::read);
    connect(m_watcher.get(), &QMediaDevices::videoInputsChanged, this, &SystemDeviceLister::read);
    read();
}

void SystemDeviceLister::read()
{
    const QList<DeviceOption> audioInputs = optionsOf(QMediaDevices::audioInputs());
    const QList<DeviceOption> audioOutputs = optionsOf(QMediaDevices::audioOutputs());
    emit listed(audioInputs, audioOutputs, optionsOf(QMediaDevices::videoInputs()));
}
