#pragma once

// The short sounds the call plays when people come and go.
enum class RosterCue { joined, left };

// Plays cues; the call engine asks, whoever installs the player decides what
// is heard.
class CuePlayer
{
public:
    virtual ~CuePlayer() = default;
    virtual void play(RosterCue cue) = 0;
};
