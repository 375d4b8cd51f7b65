#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _GstElement GstElement;

// Every packet of our side of the data channels' association handshake
// (SCTP's INIT, INIT ACK, COOKIE ECHO and COOKIE ACK) goes out twice.
// LiveKit's server (pion) brings the association up inside the step that
// starts the receivers of each description it accepts, one step at a time:
// until the handshake is done, no track published on the connection reaches
// the server, and a lost handshake packet costs pion's first retransmission
// timeout, 3 s, then 6 s. At 10 % loss one call in ten had a party's sound
// and camera reach the server together, seconds after both were sent. A
// second copy makes such a loss rare; the association takes a repeated
// handshake packet as RFC 4960 tells it to (5.2.1–5.2.5). The handshake is
// a few packets per connection.
class SctpHandshakeCopies
{
public:
    // Whether an SCTP packet opens with a chunk of the association's
    // handshake (RFC 4960 3.3: types 1, 2, 10 and 11; each is the packet's
    // first chunk).
    static bool isHandshake(const std::uint8_t *data, std::size_t size);

    // Makes the data channels' encoder (sctpenc) send each handshake packet
    // twice, on to the DTLS layer, which encrypts each copy as a record of
    // its own.
    static void sendTwiceThrough(GstElement *encoder);
};
