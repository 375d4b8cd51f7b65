#pragma once

#include "call/DeviceKind.h"
#include "platform/devices/DeviceOption.h"
#include "platform/devices/DeviceSource.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

// The one list of devices the client offers: the microphones and speakers
// the media room can use and the cameras of this computer. It remembers no
// choice (the call's device settings do). Lists keep the system's order,
// unsorted and unfiltered, and are replaced whole: observers hear of a list
// only when it differs from the one before. Lives on the main thread.
class DeviceCatalog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DeviceOption> microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(QList<DeviceOption> speakers READ speakers NOTIFY speakersChanged)
    Q_PROPERTY(QList<DeviceOption> cameras READ cameras NOTIFY camerasChanged)

public:
    // Reads the source at once and again after every change it reports. The
    // source must outlive the catalogue.
    explicit DeviceCatalog(DeviceSource &source, QObject *parent = nullptr);

    const QList<DeviceOption> &microphones() const { return m_microphones; }
    const QList<DeviceOption> &speakers() const { return m_speakers; }
    const QList<DeviceOption> &cameras() const { return m_cameras; }

    void refresh();
    // The ids of the kind's list, in its order; reads without refreshing.
    QStringList ids(DeviceKind kind) const;
    // The camera of that id as the system finds it now, not as the list last
    // read it: none for a camera unplugged since. None for no id.
    std::optional<DeviceOption> camera(const std::optional<QString> &id) const;

signals:
    void microphonesChanged();
    void speakersChanged();
    void camerasChanged();

private:
    void assign(QList<DeviceOption> &list, const QList<DeviceOption> &devices, void (DeviceCatalog::*changed)());
    const QList<DeviceOption> &listOf(DeviceKind kind) const;

    DeviceSource &m_source;
    QList<DeviceOption> m_microphones;
    QList<DeviceOption> m_speakers;
    QList<DeviceOption> m_cameras;
};
