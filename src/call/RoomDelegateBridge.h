#pragma once

#include <QObject>
#include <QPointer>

class CallSession;
class MediaRoom;

// Carries the media room's events into the call engine, each as a task of
// its own on the main thread. Holds the engine weakly: an event that arrives
// after the engine is gone is dropped. Every change to the roster asks for
// the same rebuild from the room's present state, so one rebuild waiting in
// the queue serves all the changes that come before it runs: a busy room's
// thousand updates a second cost one rebuild per turn, not a thousand.
class RoomDelegateBridge : public QObject
{
public:
    RoomDelegateBridge(MediaRoom &room, CallSession *session);

private:
    template<typename Handler> void forward(Handler handler);
    void refreshRoster();

    QPointer<CallSession> m_session;
    bool m_isRefreshQueued = false;
};
