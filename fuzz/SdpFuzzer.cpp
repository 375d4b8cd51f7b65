// The session descriptions the media server offers and the ICE candidates it
// trickles, as text: the m-lines' participants and tracks, the mids, and a
// candidate's m-line. None of the readers refuses by throwing; what they read
// holds together (see LiveKitChecks). The offer as webrtcbin is given it, and
// webrtcbin's answer as it takes the Opus inside an offered RED, are made of
// any text, and a second pass changes neither. The payload types it gives RED
// are ones it names beside "red/", and reading it again adds none.
#include "FuzzCheck.h"
#include "LiveKitChecks.h"

#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/RedPayloadTypes.h"

#include <bitset>

namespace {

std::bitset<128> redTypesIn(const RedPayloadTypes &types)
{
    std::bitset<128> red;
    for (int type = 0; type < 128; ++type) {
        red[std::size_t(type)] = types.contains(type);
    }
    return red;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString sdp = FuzzCheck::text(data, size);
    const QHash<QString, QString> midToTrackId {{QStringLiteral("0"), QStringLiteral("TR_mapped")},
                                                {QStringLiteral("1"), QStringLiteral("mapped")}};
    LiveKitChecks::sdpReads(sdp, midToTrackId);
    LiveKitChecks::candidateReads(FuzzCheck::bytes(data, size), LiveKitProtocol::midsOf(sdp));
    const QString played = LiveKitProtocol::playableOffer(sdp);
    FUZZ_CHECK(LiveKitProtocol::playableOffer(played) == played);
    const QString taken = LiveKitProtocol::answerWithOfferedRed(sdp, played);
    FUZZ_CHECK(LiveKitProtocol::answerWithOfferedRed(sdp, taken) == taken);
    RedPayloadTypes redTypes;
    redTypes.learnFrom(sdp);
    const std::bitset<128> red = redTypesIn(redTypes);
    FUZZ_CHECK(red.none() || sdp.contains(QLatin1String("red/"), Qt::CaseInsensitive));
    redTypes.learnFrom(sdp);
    FUZZ_CHECK(redTypesIn(redTypes) == red && !redTypes.contains(-1) && !redTypes.contains(128));
    return 0;
}
