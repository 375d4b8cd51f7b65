#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>

// The LiveKit media server double (tests/mediaserver) as a C++ test starts
// it: on free loopback ports (or, under tests/mediaserver/impaired-network,
// on the double's side of its veth pair), under an API key and a secret of
// its own and a secret for its control port, stopped by its process id when
// the object goes. Its log goes to the test's standard error, next to the
// test's own output.
class MediaServerDouble
{
public:
    MediaServerDouble();
    ~MediaServerDouble();
    MediaServerDouble(const MediaServerDouble &) = delete;
    MediaServerDouble &operator=(const MediaServerDouble &) = delete;

    // Starts the double and waits, at most `timeout`, until it listens.
    // Extra arguments go to the program, e.g. "--guest", "ROOM=Name".
    bool start(const QStringList &extraArguments = {}, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void stop();

    // The server address a grant names: ws://ADDRESS:PORT.
    QUrl url() const { return m_url; }
    QString apiKey() const { return m_apiKey; }
    QString apiSecret() const { return m_apiSecret; }
    QUrl controlUrl() const { return m_controlUrl; }
    // The environment for a helper program that talks to the control port
    // itself: this process's, with the secret every request to the port
    // carries ("Authorization: Bearer <secret>") in
    // PLENDIX_MEDIA_CONTROL_SECRET, never on a command line others can read.
    QProcessEnvironment helperEnvironment() const;
    // The double's own process id (0 when it is not running), for pinning it.
    qint64 processId() const { return m_process.processId(); }

    // One command of the double's control port (POST with a JSON body, or
    // GET without one), answered within ten seconds; an empty object when it
    // failed.
    QJsonObject control(const QString &command, const QJsonObject &body = {});
    QJsonObject query(const QString &path);
    // What the double's state holds of one participant ("paused",
    // "forwarded", "track_settings"...); an empty object for one it does not
    // hold.
    QJsonObject participantState(const QString &identity);

private:
    QJsonObject request(const QString &path, const QByteArray &method, const QJsonObject &body);

    QProcess m_process;
    QString m_apiKey;
    QString m_apiSecret;
    QString m_controlSecret;
    QUrl m_url;
    QUrl m_controlUrl;
};
