#pragma once

#include "platform/livekit/SentPacketHistory.h"
#include "platform/localmedia/GstRef.h"

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <map>
#include <mutex>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstPad GstPad;

// Sends a connection's video packets again, unchanged, when the server says
// it missed them (a NACK) and took no retransmission format, as libwebrtc
// sends them then: a packet lost on the way to the server is otherwise
// missing for every receiver, and a browser shows nothing more until the
// next key frame, seconds later. webrtcbin's own retransmission element
// sends the format our offer named whether or not the answer took it, so it
// is left the requests only where the answer did; the RTP session's
// feedback, read here, tells of every stream, a simulcast layer's too.
class PacketResending
{
public:
    // On a track's streaming thread: a packet as it leaves the track's
    // sending bin by this pad.
    void keep(GstPad *source, GstBuffer *packet);
    // On the thread that read the server's feedback: the packets of this
    // stream it asked for go out again, by the pad each left by.
    void resend(quint32 ssrc, const QList<quint16> &sequences);
    // A track that goes lets the packets it sent by this pad go with it.
    void forget(GstPad *source);
    // Whether the server's latest answer took the retransmission format,
    // which webrtcbin's element then sends.
    void setAnswerTakesFormat(bool takes) { m_answerTakesFormat = takes; }
    bool answerTakesFormat() const { return m_answerTakesFormat; }

private:
    SentPacketHistory m_history;
    std::mutex m_mutex;
    std::map<quint32, GstRef<GstPad>> m_sources; // by SSRC
    std::atomic<bool> m_answerTakesFormat {false};
};
