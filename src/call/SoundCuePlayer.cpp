#include "call/SoundCuePlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QUrl>

namespace {

QUrl sourceOf(RosterCue cue)
{
    switch (cue) {
    case RosterCue::joined: return QUrl(QStringLiteral("qrc:/sounds/joined.wav"));
    case RosterCue::left: break;
    }
    return QUrl(QStringLiteral("qrc:/sounds/left.wav"));
}

} // namespace

void SoundCuePlayer::play(RosterCue cue)
{
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return;
    }
    QSoundEffect *effect = effectFor(cue);
    if (effect->status() != QSoundEffect::Error) {
        effect->play();
    }
}

QSoundEffect *SoundCuePlayer::effectFor(RosterCue cue)
{
    std::unique_ptr<QSoundEffect> &effect = m_effects[cue];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(sourceOf(cue));
    }
    return effect.get();
}
