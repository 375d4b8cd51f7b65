#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running Plendix per user. The first launch takes a lock beside a local
// socket in the user's runtime folder, then listens on the socket; a later
// launch finds the lock taken, hands its message (the link it was started
// with) to the holder and exits. Two launches at the same moment cannot both
// take the lock. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Longer messages are dropped unread.
    static constexpr qsizetype kLongestMessage = 8 * 1024;
    // A connection that has not sent its message by then is closed.
    static constexpr std::chrono::milliseconds kReadDeadline {2000};
    // How long a later launch tries to reach the running one.
    static constexpr std::chrono::milliseconds kHandOverWait {2000};

    explicit SingleInstance(QString socketPath, std::chrono::milliseconds readDeadline = kReadDeadline,
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder, named after the defaults
    // suite; empty when there is no runtime folder only the user can enter.
    static QString socketPath(const QString &suiteName);

    // True when this process is the running instance from now on; false when
    // another one runs and has been handed the message.
    bool claim(const QString &message);
    bool isListening() const;

    // Each message a later launch hands over; an empty one is not passed on.
    std::function<void(const QString &)> onMessage;

private:
    void listen();
    bool handOver(const QString &message) const;
    void accept();
    void read(QLocalSocket *socket);

    QString m_socketPath;
    std::chrono::milliseconds m_readDeadline;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
