#pragma once

#include "workspace/PresenceFrame.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

// Reads the presence channel's frames on a thread of its own. A large
// workspace's snapshot takes milliseconds to parse and may come many times a
// second, which the GUI thread cannot spare; what it is left to do is apply
// what changed.
class PresenceReader : public QObject
{
    Q_OBJECT

public:
    using Delivery = std::function<void(const PresenceFrame &frame)>;

    explicit PresenceReader(QObject *parent = nullptr);
    ~PresenceReader() override;

    // Reads the frame and hands it to `deliver` on this object's thread, in
    // the order the frames were given; a frame that does not read is dropped.
    void read(const QString &text, Delivery deliver);
    void read(const QByteArray &bytes, Delivery deliver);

private:
    void readOnWorker(const QByteArray &bytes, const Delivery &deliver);
    void shareUnchangedContent(PresenceStore::Snapshot &snapshot);

    QThread m_thread;
    QObject m_worker;
    // Owned by the worker: the last snapshot read, whose unchanged halves the
    // next one takes over, so that the store sees at a glance what is new.
    PresenceStore::Snapshot m_lastSnapshot;
    // The one before, which the store lets go of when it takes the last: kept
    // until the next is read, so that its thousands of names are freed here
    // and not on the GUI thread.
    PresenceStore::Snapshot m_displacedSnapshot;
};
