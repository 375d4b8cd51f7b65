#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

// The LiveKit media server double of tests/mediaserver, one per test: started
// on free loopback ports with a key and secret of its own, driven through its
// control port, stopped by its process id.
class MediaServerDouble
{
public:
    MediaServerDouble();
    ~MediaServerDouble();

    bool isRunning() const { return !m_url.isEmpty(); }
    // Where clients connect, as the service would hand it out.
    const QString &url() const { return m_url; }

    // A control command; an empty object when the double did not answer.
    QJsonObject control(const QString &command, const QJsonObject &body = {});
    QJsonObject state();
    QString token(const QString &identity, const QString &room = QStringLiteral("office"));

private:
    QJsonObject request(const QString &method, const QString &path, const QByteArray &body);

    QProcess m_process;
    QString m_url;
    QUrl m_control;
};
