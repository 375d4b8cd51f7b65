#pragma once

#include "platform/localmedia/GstRef.h"

#include <QtGlobal>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

typedef struct _GstBuffer GstBuffer;

// The video packets a connection sent last, so that one the server says it
// missed goes out again (PacketResending). Kept by SSRC and sequence number;
// a packet is sent again at most once in a while, as the server asks again
// until it has it.
class SentPacketHistory
{
public:
    using Clock = std::chrono::steady_clock;

    // On the streaming thread: an RTP packet as it leaves the track (a
    // reference is kept); its SSRC, none for one that is no RTP.
    std::optional<quint32> keep(GstBuffer *packet);
    // The packet to send again, if it is still kept and was not sent again
    // lately; none otherwise.
    GstRef<GstBuffer> toResend(quint32 ssrc, quint16 sequence, Clock::time_point now);
    // A stream that is sent no more lets its packets go.
    void forget(quint32 ssrc);

    // About a second of a full camera's packets per stream: a server asks
    // within a few round trips or gives the packet up.
    static constexpr int kKeptPerStream = 512;
    // A request that comes sooner for the same packet crossed the one
    // before it on the way.
    static constexpr std::chrono::milliseconds kResendSpacing {20};

private:
    struct Kept
    {
        GstRef<GstBuffer> packet;
        quint16 sequence = 0;
        Clock::time_point resentAt;
    };
    using Stream = std::array<Kept, kKeptPerStream>;

    std::mutex m_mutex;
    std::map<quint32, Stream> m_streams;
};
