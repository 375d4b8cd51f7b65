#pragma once

// Which ways to the media server the peer connections may take: every one,
// or, for tests of firewalls, ICE over TCP alone or TURN relays alone.
enum class MediaRoutes { all, tcpOnly, relaysOnly };
