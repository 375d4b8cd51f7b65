#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

class LocalMedia;

// The sound of a loopback call: every room that plays received audio listens
// here, and each microphone's audio is handed from its capture thread to the
// other listeners of the same call, under the track's sid.
class LoopbackAudioRelay
{
public:
    // The local media must stay until the listener is removed.
    void listen(const QString &roomId, const QString &identity, LocalMedia *media);
    // Once it returns, nothing more is handed to that listener.
    void stopListening(const QString &roomId, const QString &identity);
    // From any thread.
    void relay(const QString &roomId, const QString &fromIdentity, const QString &sid, const QByteArray &pcm);

private:
    QMutex m_mutex; // guards the listeners, and is held while they are handed audio
    QHash<QString, QHash<QString, LocalMedia *>> m_listeners; // room id → identity → its media
};
