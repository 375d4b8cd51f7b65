#pragma once

#include "call/CuePlayer.h"

#include <QSoundEffect>

#include <map>
#include <memory>

// Plays the cues bundled with the application on the default audio output.
// Where the computer has no audio output it stays silent, and a sound that
// cannot be loaded is skipped.
class SoundCuePlayer : public CuePlayer
{
public:
    void play(CallCue cue) override;

private:
    QSoundEffect *effectFor(CallCue cue);

    // Made on first use, so nothing touches the audio system before a cue
    // is due.
    std::map<CallCue, std::unique_ptr<QSoundEffect>> m_effects;
};
