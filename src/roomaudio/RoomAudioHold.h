#pragma once

// What the call asks of smart room audio when the user turns the microphone
// on by hand: whether smart room audio is keeping this computer's microphone
// silent for the room it believes the computer shares (a room at risk of
// echo, where another computer carries the room's audio), and, when it is,
// to let go: the user's own unmute answers that this computer is not in
// that room.
class RoomAudioHold
{
public:
    virtual ~RoomAudioHold() = default;

    virtual bool holdsMicrophone() const = 0;
    // Treats this computer as alone in its room for the rest of the call.
    virtual void optOut() = 0;
};
