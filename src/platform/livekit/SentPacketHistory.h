#pragma once

#include "platform/localmedia/GstRef.h"

#include <QtGlobal>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

typedef struct _GstBuffer GstBuffer;

// The video packets a connection sent last, so that one the server says it
// missed goes out again (PacketResending). Kept by SSRC and sequence number;
// a packet is sent again at most once in a while, as the server asks again
// until it has it. What goes out again within a second never outweighs what
// went out for the first time in it: on a full path every packet is missed,
// a server asks for each again and again, and resending all it asked for
// filled the path many times over, so that nothing new arrived at all.
class SentPacketHistory
{
public:
    using Clock = std::chrono::steady_clock;

    // On the streaming thread: an RTP packet as it leaves the track (a
    // reference is kept); its SSRC, none for one that is no RTP.
    std::optional<quint32> keep(GstBuffer *packet, Clock::time_point now);
    // The packet to send again, if it is still kept, was not sent again
    // lately and fits what may go out again; none otherwise.
    GstRef<GstBuffer> toResend(quint32 ssrc, quint16 sequence, Clock::time_point now);
    // A stream that is sent no more lets its packets go.
    void forget(quint32 ssrc);

    // About a second of a full camera's packets per stream: a server asks
    // within a few round trips or gives the packet up.
    static constexpr int kKeptPerStream = 512;
    // A request that comes sooner for the same packet crossed the one
    // before it on the way.
    static constexpr std::chrono::milliseconds kResendSpacing {20};
    // The stretch over which what is sent again is weighed against what was
    // sent.
    static constexpr std::chrono::seconds kBudgetSpan {1};

private:
    struct Kept
    {
        GstRef<GstBuffer> packet;
        quint16 sequence = 0;
        Clock::time_point resentAt;
    };
    using Stream = std::array<Kept, kKeptPerStream>;
    // Bytes sent over the last span, oldest first.
    class SpanBytes
    {
    public:
        void add(Clock::time_point at, qsizetype bytes);
        qint64 total(Clock::time_point now);

    private:
        std::deque<std::pair<Clock::time_point, qsizetype>> m_sent;
        qint64 m_total = 0;
    };

    std::mutex m_mutex;
    std::map<quint32, Stream> m_streams;
    SpanBytes m_sentOnce;
    SpanBytes m_sentAgain;
};
