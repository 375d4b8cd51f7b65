#pragma once

#include <QObject>
#include <QPointer>

class CallSession;
class MediaRoom;

// Carries the media room's events into the call engine, each as a task of
// its own on the main thread. Holds the engine weakly: an event that arrives
// after the engine is gone is dropped.
class RoomDelegateBridge : public QObject
{
public:
    RoomDelegateBridge(MediaRoom &room, CallSession *session);

private:
    template<typename Handler> void forward(Handler handler);

    QPointer<CallSession> m_session;
};
