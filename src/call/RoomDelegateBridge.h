#pragma once

#include <QObject>
#include <QPointer>

class CallSession;
class MediaRoom;

// Carries the media room's events into the call engine as they come. The
// room reports every change on a later turn of the event loop than the one
// that made it, never inside a call the engine made into it, so an event can
// go straight to the engine, in the room's order, without re-entering it. A
// change to the roster only marks it stale: the engine rebuilds it once on
// the next turn from the room's present state, and whatever reads the roster
// before then brings it up to date first. Holds the engine weakly: an event
// that arrives after the engine is gone is dropped.
class RoomDelegateBridge : public QObject
{
public:
    RoomDelegateBridge(MediaRoom &room, CallSession *session);

private:
    template<typename Handler> void deliver(Handler handler) const;

    QPointer<CallSession> m_session;
};
