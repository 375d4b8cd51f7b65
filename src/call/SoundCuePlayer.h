#pragma once

#include "call/CuePlayer.h"

class CueSounds;

// Plays the cues bundled with the application on the default audio output.
// Where the computer has no audio output it stays silent, and a sound that
// cannot be loaded is skipped. The sounds are played on the multimedia
// thread, as Qt Multimedia may wait there on the sound server; play()
// returns at once.
class SoundCuePlayer : public CuePlayer
{
public:
    SoundCuePlayer();
    ~SoundCuePlayer() override;

    void play(CallCue cue) override;

private:
    // Lives on the multimedia thread and goes there.
    CueSounds *m_sounds;
};
