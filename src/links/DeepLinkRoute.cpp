/*
 * Asks only which alternative is held; the payloads are not examined.
 */
#include "links/DeepLinkRoute.h"

bool DeepLinkRoute::leadsToRoom() const
{
    return as<Room>() || as<RoomById>() || as<Instant>();
}
