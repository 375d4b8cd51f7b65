// The application's links (as the desktop hands them over) and room links
// pasted into the window. Neither reader fails: a text that is no link gives
// none. A route's payloads go into REST paths, so none is empty, "." or "..",
// and each stays one path segment once encoded.
#include "FuzzCheck.h"

#include "links/DeepLinkParser.h"
#include "service/PathSegment.h"

#include <QSet>

namespace {

const QSet<QString> kSchemes {QStringLiteral("plendix"), QStringLiteral("plendix-dev")};

void checkPayload(const QString &payload)
{
    FUZZ_CHECK(!payload.isEmpty());
    FUZZ_CHECK(payload != QLatin1String(".") && payload != QLatin1String(".."));
    const QString segment = PathSegment::encode(payload);
    FUZZ_CHECK(!segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('?'))
               && !segment.contains(QLatin1Char('#')));
}

void checkRoute(const DeepLinkRoute &route)
{
    if (const auto *workspace = route.as<DeepLinkRoute::Workspace>()) {
        checkPayload(workspace->slug);
    } else if (const auto *workspaceById = route.as<DeepLinkRoute::WorkspaceById>()) {
        checkPayload(workspaceById->id);
    } else if (const auto *room = route.as<DeepLinkRoute::Room>()) {
        checkPayload(room->workspaceSlug);
        checkPayload(room->roomSlug);
    } else if (const auto *roomById = route.as<DeepLinkRoute::RoomById>()) {
        checkPayload(roomById->workspaceId);
        checkPayload(roomById->roomId);
    } else if (const auto *instant = route.as<DeepLinkRoute::Instant>()) {
        checkPayload(instant->code);
    } else if (const auto *web = route.as<DeepLinkRoute::Web>()) {
        FUZZ_CHECK(web->path.startsWith(QLatin1Char('/')));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = FuzzCheck::text(data, size);
    if (const std::optional<DeepLink> link = DeepLinkParser::parse(text, kSchemes)) {
        checkRoute(link->route);
        FUZZ_CHECK(!link->handoffTicket || !link->handoffTicket->isEmpty());
    }
    if (const std::optional<DeepLinkRoute> route = DeepLinkParser::roomRoute(text, kSchemes)) {
        FUZZ_CHECK(route->leadsToRoom());
        checkRoute(*route);
    }
    return 0;
}
