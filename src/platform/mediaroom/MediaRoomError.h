#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Why the media room could not do what it was asked: connect, open a device,
// publish or subscribe.
class MediaRoomError : public std::exception
{
public:
    explicit MediaRoomError(QString message);

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
