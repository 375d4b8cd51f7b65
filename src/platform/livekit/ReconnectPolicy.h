#pragma once

#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QList>

#include <chrono>
#include <optional>

// How the LiveKit room gets a lost connection back. A lost signalling socket
// whose session the server still keeps is resumed; anything else lost, and a
// resume that fails, is joined again in full after a wait, once per wait. A
// join the server refuses for a reason that will not pass ends the call at
// once; when the waits run out it ends as a lost connection. A first join
// whose peer connections do not come up is made again at once, three times:
// a handshake stuck in long retransmission waits, or one whose fragments
// the other side cannot put together, is quicker started afresh. One in
// which no way to the server answered at all is made again once.
class ReconnectPolicy
{
public:
    enum class Setback {
        signallingLost, // only the signalling socket went
        transportLost, // a peer connection failed, or media stopped arriving
        resumeFailed, // the server refused the resume, or a peer connection went meanwhile
        rejoinFailed, // a join again failed
        joinMediaFailed, // a first join's peer connections did not come up
    };
    struct Situation
    {
        Setback setback = Setback::transportLost;
        // With signallingLost: the peer connections live and the lost socket
        // had been answered, so the server still keeps the session.
        bool sessionKept = false;
        // With rejoinFailed and joinMediaFailed: how many joins have failed
        // so far, and why the last one did.
        int failedRejoins = 0;
        std::optional<MediaRoomError> failure {};
    };
    struct Step
    {
        enum class Action { resume, rejoin, giveUp };
        Action action = Action::giveUp;
        std::chrono::milliseconds wait {0}; // before joining again
        MediaDisconnectCause cause = MediaDisconnectCause::connectionLost; // told to observers on giving up

        bool operator==(const Step &) const = default;
    };

    // 0, 1, 2, 4 and 8 seconds.
    static QList<std::chrono::milliseconds> defaultRejoinWaits();

    explicit ReconnectPolicy(QList<std::chrono::milliseconds> rejoinWaits = defaultRejoinWaits());

    Step next(const Situation &situation) const;

private:
    Step afterRefusal(const MediaRoomError &refusal, int failedRejoins) const;
    Step rejoinOrGiveUp(int failedRejoins) const;

    QList<std::chrono::milliseconds> m_rejoinWaits;
};
