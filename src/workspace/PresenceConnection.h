#pragma once

#include "workspace/PresenceFrame.h"
#include "workspace/PresenceInbox.h"
#include "workspace/PresenceReader.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QWebSocket;

// One WebSocket of the presence channel, received and read on a thread of its
// own (the object is moved there once made): the service may send a large
// workspace's snapshot many times a second, and neither the socket's reads
// nor the parsing may take the GUI thread. Frames wait in a bounded inbox,
// where a snapshot a newer one follows is dropped unread; read frames wait
// for the GUI thread in an outbox, where a snapshot a newer one follows is
// dropped before the GUI thread sees it. Under a stream of snapshots, one is
// read at most every kSnapshotSpacing; any other frame is read at once, after
// the snapshot that waits before it.
class PresenceConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSnapshotSpacing {100};
    // Characters of received frames that wait unread before the connection
    // stops receiving until they are read, and the service has to wait.
    static constexpr qsizetype kInboxBound = 8 * 1024 * 1024;

    PresenceConnection();
    ~PresenceConnection() override;

    // From any thread; the work is done on the connection's thread.
    void open(const QUrl &url);
    void send(const QString &text);
    // Closes a connected socket with "going away" and cuts one still opening.
    void close();

    // On any thread, after frameReady: the frames read since the last call,
    // in order.
    QList<PresenceFrame> takeFrames();

signals:
    void connected();
    // A frame waits in the outbox, which was empty; emitted once until the
    // frames are taken.
    void frameReady();
    // The service's close code, or 0 when the connection was lost without a
    // close frame. Every frame received before it has been read and waits.
    void closed(int code);

private:
    void openHere(const QUrl &url);
    void receive(QString text);
    void scheduleReading();
    void readWaiting();
    void readOne();
    void readAll();
    void handOver(PresenceFrame frame);
    void handleDisconnected();

    QWebSocket *m_webSocket = nullptr;
    PresenceInbox m_inbox;
    PresenceReader m_reader;
    QTimer m_spacing;
    QElapsedTimer m_sinceSnapshot;
    bool m_readingScheduled = false;
    bool m_closeFrameReceived = false;
    QMutex m_outboxLock;
    QList<PresenceFrame> m_outbox;
};
