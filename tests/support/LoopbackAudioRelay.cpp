#include "support/LoopbackAudioRelay.h"

#include "platform/localmedia/LocalMedia.h"

#include <QMutexLocker>

void LoopbackAudioRelay::listen(const QString &roomId, const QString &identity, LocalMedia *media)
{
    QMutexLocker lock(&m_mutex);
    m_listeners[roomId].insert(identity, media);
}

void LoopbackAudioRelay::stopListening(const QString &roomId, const QString &identity)
{
    QMutexLocker lock(&m_mutex);
    auto room = m_listeners.find(roomId);
    if (room == m_listeners.end()) {
        return;
    }
    room->remove(identity);
    if (room->isEmpty()) {
        m_listeners.erase(room);
    }
}

void LoopbackAudioRelay::relay(const QString &roomId, const QString &fromIdentity, const QString &sid,
                               const QByteArray &pcm)
{
    QMutexLocker lock(&m_mutex);
    const auto room = m_listeners.constFind(roomId);
    if (room == m_listeners.cend()) {
        return;
    }
    for (auto listener = room->cbegin(); listener != room->cend(); ++listener) {
        if (listener.key() != fromIdentity) {
            listener.value()->pushRemoteAudio(sid, pcm);
        }
    }
}
