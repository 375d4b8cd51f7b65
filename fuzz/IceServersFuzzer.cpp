// What the media server says of the ways to it: the addresses of its TURN
// servers (the TLS relay takes a "turns:" one apart), and the candidates of
// its descriptions and trickles, which the log of a failed join counts. An
// address the relay takes names a host and a port it can connect to, and
// reads back the same when written as LiveKit writes one; a candidate of any
// shape is counted under one way or none.
#include "FuzzCheck.h"

#include "platform/livekit/IceRoutes.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/TurnTlsRelay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = FuzzCheck::text(data, size);
    if (const auto address = TurnTlsRelay::addressOf(text)) {
        FUZZ_CHECK(!address->host.isEmpty() && address->port > 0);
        FUZZ_CHECK(!address->host.contains(QLatin1Char('@')) && !address->host.contains(QLatin1Char('?')));
        const QString host
            = address->host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address->host) : address->host;
        const auto again
            = TurnTlsRelay::addressOf(QStringLiteral("turns:%1:%2?transport=tcp").arg(host).arg(address->port));
        FUZZ_CHECK(again && again->host == address->host && again->port == address->port);
    }

    IceRoutes routes;
    routes.offer({IceServer {{text}, QStringLiteral("user"), QStringLiteral("secret")}});
    routes.noteRemoteDescription(text);
    routes.noteRemoteCandidate(text);
    routes.noteLocalCandidate(text);
    const QString summary = routes.summary();
    for (const char *way : {"UDP: ", "TCP: ", "TURN/UDP: ", "TURN/TCP: ", "TURN/TLS: "}) {
        FUZZ_CHECK(summary.contains(QLatin1String(way)));
    }
    FUZZ_CHECK(!summary.contains(QLatin1String("secret")));
    LiveKitProtocol::isLinkLocalCandidate(text);
    return 0;
}
