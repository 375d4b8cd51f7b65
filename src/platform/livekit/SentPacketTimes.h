#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>

// When each packet numbered for the server's transport-wide feedback reached
// the ICE sender. GStreamer's RTP session takes a packet's send time as it
// numbers it, before the packet is encrypted and handed to libnice; on a
// computer whose cores are all busy it may then wait behind the connection's
// other sending threads, and the feedback would read that wait as delay on
// the path and cut the cameras for a path that carried them. libwebrtc takes
// the time as the packet goes to the socket; this takes it just before.
class SentPacketTimes
{
public:
    // On the thread that sends it: a packet as it reaches the ICE sender
    // (media, RTCP or a handshake; only media numbered under this extension
    // id is kept), at this time of GStreamer's system clock.
    void noteSent(QByteArrayView packet, int extensionId, std::chrono::nanoseconds at);
    // When the packet of this number reached the sender, given when the RTP
    // session numbered it; none if it was not seen since (a number used
    // again, or a packet that never got there).
    std::optional<std::chrono::nanoseconds> sentAt(quint16 number, std::chrono::nanoseconds numberedAt) const;

    // The transport-wide number an RTP packet carries under this extension
    // id, in a one-byte or two-byte header extension; none for RTCP, DTLS
    // or a packet without it.
    static std::optional<quint16> transportWideNumber(QByteArrayView packet, int extensionId);

private:
    // Enough for the packets of a few seconds; the feedback tells of them
    // within a fraction of one.
    static constexpr int kKept = 4096;

    // Each: the number in the top 16 bits, the time in microseconds below.
    std::array<std::atomic<quint64>, kKept> m_sent {};
};
