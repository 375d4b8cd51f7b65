#pragma once

#include <QString>

#include <array>
#include <atomic>

// The payload types a connection's remote descriptions give RED, learnt from
// each description before it is set. webrtcbin tells its RED decoder only
// once the answer to an offer is set, and the server sends a new track's
// packets as soon as it has offered it: packets of a RED type the decoder
// does not know yet would reach the depayloaders as RED, which none takes,
// and the whole connection would stop. A type once RED stays RED: packets of
// an earlier description may still be on their way.
class RedPayloadTypes
{
public:
    void learnFrom(const QString &sdp);
    bool contains(int payloadType) const;

private:
    std::array<std::atomic<quint64>, 2> m_bits {}; // one bit for each of the 128 types
};
