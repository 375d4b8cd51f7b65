#include "platform/devices/SystemDeviceSource.h"

#include "platform/devices/MultimediaThread.h"
#include "platform/devices/SystemDeviceLister.h"

#include <QMetaObject>
#include <QThread>

SystemDeviceSource::SystemDeviceSource(QObject *parent)
    : DeviceSource(parent)
{
}

SystemDeviceSource::~SystemDeviceSource()
{
    // It goes on its own thread, once a read under way there is done.
    if (m_lister) {
        m_lister->deleteLater();
    }
}

QList<DeviceOption> SystemDeviceSource::audioInputs() const
{
    startListing();
    return m_audioInputs;
}

QList<DeviceOption> SystemDeviceSource::audioOutputs() const
{
    startListing();
    return m_audioOutputs;
}

QList<DeviceOption> SystemDeviceSource::cameras() const
{
    startListing();
    return m_cameras;
}

bool SystemDeviceSource::isListed() const
{
    startListing();
    return m_isListed;
}

void SystemDeviceSource::startListing() const
{
    if (m_lister) {
        return;
    }
    m_lister = new SystemDeviceLister;
    m_lister->moveToThread(MultimediaThread::thread());
    auto *self = const_cast<SystemDeviceSource *>(this);
    connect(m_lister, &SystemDeviceLister::listed, self, &SystemDeviceSource::take, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_lister, &SystemDeviceLister::start, Qt::QueuedConnection);
}

void SystemDeviceSource::take(const QList<DeviceOption> &audioInputs, const QList<DeviceOption> &audioOutputs,
                              const QList<DeviceOption> &cameras)
{
    const bool isNews
        = !m_isListed || audioInputs != m_audioInputs || audioOutputs != m_audioOutputs || cameras != m_cameras;
    m_isListed = true;
    m_audioInputs = audioInputs;
    m_audioOutputs = audioOutputs;
    m_cameras = cameras;
    if (isNews) {
        emit devicesChanged();
    }
}

QString SystemDeviceSource::textId(const QByteArray &id)
{
    return QString::fromLatin1(id.toPercentEncoding("/:"));
}
