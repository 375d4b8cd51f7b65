#pragma once

// The short sounds the call plays when people come and go and when the
// room's recording starts or stops.
enum class CallCue { joined, left, recordingStarted, recordingStopped };

// Plays cues; the call engine asks, whoever installs the player decides what
// is heard.
class CuePlayer
{
public:
    virtual ~CuePlayer() = default;
    virtual void play(CallCue cue) = 0;
};
