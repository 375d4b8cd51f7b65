#include "workspace/PresenceReader.h"

PresenceReader::PresenceReader(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("presence reader"));
    m_worker.moveToThread(&m_thread);
    m_thread.start();
}

PresenceReader::~PresenceReader()
{
    m_thread.quit();
    m_thread.wait();
}

void PresenceReader::read(const QString &text, Delivery deliver)
{
    QMetaObject::invokeMethod(&m_worker,
                              [this, text, deliver = std::move(deliver)] { readOnWorker(text.toUtf8(), deliver); });
}

void PresenceReader::read(const QByteArray &bytes, Delivery deliver)
{
    QMetaObject::invokeMethod(&m_worker, [this, bytes, deliver = std::move(deliver)] { readOnWorker(bytes, deliver); });
}

void PresenceReader::readOnWorker(const QByteArray &bytes, const Delivery &deliver)
{
    std::optional<PresenceFrame> frame = PresenceFrame::read(bytes);
    if (!frame) {
        return;
    }
    if (frame->snapshot) {
        shareUnchangedContent(*frame->snapshot);
    }
    QMetaObject::invokeMethod(
        this, [deliver, frame = std::move(*frame)] { deliver(frame); }, Qt::QueuedConnection);
}

// Equal maps that share their data compare at once, and the GUI thread then
// neither compares nor frees what stayed as it was.
void PresenceReader::shareUnchangedContent(PresenceStore::Snapshot &snapshot)
{
    if (snapshot.rooms == m_lastSnapshot.rooms) {
        snapshot.rooms = m_lastSnapshot.rooms;
    }
    if (snapshot.people == m_lastSnapshot.people) {
        snapshot.people = m_lastSnapshot.people;
    }
    m_displacedSnapshot = std::exchange(m_lastSnapshot, snapshot);
}
