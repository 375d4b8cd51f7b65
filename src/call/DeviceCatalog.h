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
//
// Asking the system is slow (its media backend starts on the first look),
// so the catalogue asks when one of its lists is first read or rescanned,
// never earlier, and start-up draws its first window without waiting for the
// devices. The source answers from lists it reads in the background: until
// it has listed the devices, the lists are empty and say nothing of what is
// connected, and they are announced once they arrive.
class DeviceCatalog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DeviceOption> microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(QList<DeviceOption> speakers READ speakers NOTIFY speakersChanged)
    Q_PROPERTY(QList<DeviceOption> cameras READ cameras NOTIFY camerasChanged)

public:
    // Reads the source before its lists are first read, and again after every
    // change it reports from then on. The source must outlive the catalogue.
    explicit DeviceCatalog(DeviceSource &source, QObject *parent = nullptr);

    const QList<DeviceOption> &microphones() const;
    const QList<DeviceOption> &speakers() const;
    const QList<DeviceOption> &cameras() const;

    // Reads the source now; the first read tells no observer, as nobody has
    // seen a list before it.
    void rescan();
    // Whether the system has listed its devices yet (see above).
    bool isListed() const { return m_source.isListed(); }
    // The ids of the kind's list, in its order; reads without rescanning.
    QStringList ids(DeviceKind kind) const;
    // The camera of that id as the system finds it now, not as the list last
    // read it: none for a camera unplugged since. None for no id.
    std::optional<DeviceOption> camera(const std::optional<QString> &id) const;

signals:
    void microphonesChanged();
    void speakersChanged();
    void camerasChanged();

private:
    void readFirst() const;
    void sourceChanged();
    void assign(QList<DeviceOption> &list, const QList<DeviceOption> &devices, void (DeviceCatalog::*changed)());
    const QList<DeviceOption> &listOf(DeviceKind kind) const;

    DeviceSource &m_source;
    // Filled by the first read, which a const reader may be the one to make.
    mutable bool m_hasRead = false;
    mutable QList<DeviceOption> m_microphones;
    mutable QList<DeviceOption> m_speakers;
    mutable QList<DeviceOption> m_cameras;
};
