#include "call/DeviceCatalog.h"

#include <algorithm>

namespace {

// The system's default marks audio devices only; no camera is offered as
// the default.
QList<DeviceOption> asCameras(QList<DeviceOption> devices)
{
    for (DeviceOption &device : devices) {
        device.isSystemDefault = false;
    }
    return devices;
}

} // namespace

DeviceCatalog::DeviceCatalog(DeviceSource &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    // Queued: the system may report from a thread of its own, and the read
    // belongs on this one. A report after the catalogue is gone goes nowhere.
    connect(&source, &DeviceSource::devicesChanged, this, &DeviceCatalog::sourceChanged, Qt::QueuedConnection);
}

const QList<DeviceOption> &DeviceCatalog::microphones() const
{
    readFirst();
    return m_microphones;
}

const QList<DeviceOption> &DeviceCatalog::speakers() const
{
    readFirst();
    return m_speakers;
}

const QList<DeviceOption> &DeviceCatalog::cameras() const
{
    readFirst();
    return m_cameras;
}

void DeviceCatalog::rescan()
{
    if (!m_hasRead) {
        readFirst();
        return;
    }
    assign(m_microphones, m_source.audioInputs(), &DeviceCatalog::microphonesChanged);
    assign(m_speakers, m_source.audioOutputs(), &DeviceCatalog::speakersChanged);
    assign(m_cameras, asCameras(m_source.cameras()), &DeviceCatalog::camerasChanged);
}

void DeviceCatalog::readFirst() const
{
    if (m_hasRead) {
        return;
    }
    m_hasRead = true;
    m_microphones = m_source.audioInputs();
    m_speakers = m_source.audioOutputs();
    m_cameras = asCameras(m_source.cameras());
}

// Before the first read there is nothing a change could make stale.
void DeviceCatalog::sourceChanged()
{
    if (m_hasRead) {
        rescan();
    }
}

QStringList DeviceCatalog::ids(DeviceKind kind) const
{
    QStringList ids;
    for (const DeviceOption &device : listOf(kind)) {
        ids.append(device.id);
    }
    return ids;
}

std::optional<DeviceOption> DeviceCatalog::camera(const std::optional<QString> &id) const
{
    if (!id) {
        return std::nullopt;
    }
    const QList<DeviceOption> present = asCameras(m_source.cameras());
    const auto found = std::find_if(present.cbegin(), present.cend(),
                                    [&id](const DeviceOption &device) { return device.id == *id; });
    return found == present.cend() ? std::nullopt : std::optional(*found);
}

void DeviceCatalog::assign(QList<DeviceOption> &list, const QList<DeviceOption> &devices,
                           void (DeviceCatalog::*changed)())
{
    if (devices != list) {
        list = devices;
        emit(this->*changed)();
    }
}

const QList<DeviceOption> &DeviceCatalog::listOf(DeviceKind kind) const
{
    switch (kind) {
    case DeviceKind::microphone: return microphones();
    case DeviceKind::speaker: return speakers();
    case DeviceKind::camera: break;
    }
    return cameras();
}
