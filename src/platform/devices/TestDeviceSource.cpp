#include "platform/devices/TestDeviceSource.h"

#include <QtGlobal>

#include <algorithm>

TestDeviceSource::TestDeviceSource(DeviceSource &system, Offer offer, QObject *parent)
    : DeviceSource(parent)
    , m_system(system)
    , m_offer(offer)
{
    connect(&m_system, &DeviceSource::devicesChanged, this, &DeviceSource::devicesChanged);
}

std::optional<TestDeviceSource::Offer> TestDeviceSource::requested()
{
    const QByteArray asked = qgetenv("PLENDIX_TEST_DEVICES");
    if (asked == "1") {
        return Offer::always;
    }
    if (asked == "missing") {
        return Offer::whereMissing;
    }
    return std::nullopt;
}

QList<DeviceOption> TestDeviceSource::audioInputs() const
{
    return withTestDevice(m_system.audioInputs(), kMicrophoneId, QStringLiteral("Test tone"), true);
}

QList<DeviceOption> TestDeviceSource::audioOutputs() const
{
    return withTestDevice(m_system.audioOutputs(), kSpeakerId, QStringLiteral("Test speaker (silent)"), true);
}

QList<DeviceOption> TestDeviceSource::cameras() const
{
    return withTestDevice(m_system.cameras(), kCameraId, QStringLiteral("Test pattern"), false);
}

QList<DeviceOption> TestDeviceSource::withTestDevice(QList<DeviceOption> devices, const QString &id,
                                                     const QString &name, bool canBeDefault) const
{
    if (m_offer == Offer::whereMissing && !devices.isEmpty()) {
        return devices;
    }
    // The test device stands in as the default only where the computer has no
    // default of its own, so it never takes a real device's place.
    const bool hasDefault = std::any_of(devices.cbegin(), devices.cend(),
                                        [](const DeviceOption &device) { return device.isSystemDefault; });
    devices.append(DeviceOption {id, name, canBeDefault && !hasDefault});
    return devices;
}
