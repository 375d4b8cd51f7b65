// The session descriptions the media server offers and the ICE candidates it
// trickles, as text: the m-lines' participants and tracks, the mids, and a
// candidate's m-line. None of the readers refuses by throwing; what they read
// holds together (see LiveKitChecks).
#include "FuzzCheck.h"
#include "LiveKitChecks.h"

#include "platform/livekit/LiveKitProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString sdp = FuzzCheck::text(data, size);
    const QHash<QString, QString> midToTrackId {{QStringLiteral("0"), QStringLiteral("TR_mapped")},
                                                {QStringLiteral("1"), QStringLiteral("mapped")}};
    LiveKitChecks::sdpReads(sdp, midToTrackId);
    LiveKitChecks::candidateReads(FuzzCheck::bytes(data, size), LiveKitProtocol::midsOf(sdp));
    return 0;
}
