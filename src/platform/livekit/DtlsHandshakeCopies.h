#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _GstElement GstElement;

// Every datagram of our side of a DTLS handshake goes out twice. OpenSSL
// sends a flight packed into few datagrams, splitting messages where a
// datagram is full, and resends it a message at a time, split elsewhere.
// LiveKit's server (pion's DTLS) keeps the first piece it got at each offset
// of a message and never puts a message together from pieces of two
// sendings, so one lost datagram of a first sending stalls the handshake for
// good, whatever is resent (seen with GStreamer 1.22, which leaves OpenSSL
// at its smallest datagrams: one publisher handshake in seven at 5 % loss,
// until the join gave up). A second copy of each datagram makes such a loss
// rare; the server drops the copy it already has as a replay. The handshake
// is a few datagrams per connection.
class DtlsHandshakeCopies
{
public:
    // Whether a datagram leaving for the network opens with a record of the
    // handshake before encryption (RFC 6347: content type 22, a handshake
    // message, or 20, the switch to the agreed keys, in epoch 0).
    static bool isHandshake(const std::uint8_t *data, std::size_t size);

    // Makes an ICE sender (libnice's nicesink) send each handshake datagram
    // twice.
    static void sendTwiceThrough(GstElement *sink);
};
