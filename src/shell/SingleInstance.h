#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// One running Plendix per user. The first launch listens on a local socket
// in the user's runtime folder; a later launch hands its message (the link it
// was started with) to it and exits. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Longer messages are dropped unread.
    static constexpr qsizetype kLongestMessage = 8 * 1024;

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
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
    void accept();
    void read(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
