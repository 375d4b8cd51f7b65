#include "call/SoundCuePlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QUrl>

namespace {

QUrl sourceOf(CallCue cue)
{
    switch (cue) {
    case CallCue::joined: return QUrl(QStringLiteral("qrc:/sounds/joined.wav"));
    case CallCue::left: return QUrl(QStringLiteral("qrc:/sounds/left.wav"));
    case CallCue::recordingStarted: return QUrl(QStringLiteral("qrc:/sounds/recording-started.wav"));
    case CallCue::recordingStopped: break;
    }
    return QUrl(QStringLiteral("qrc:/sounds/recording-stopped.wav"));
}

} // namespace

void SoundCuePlayer::play(CallCue cue)
{
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return;
    }
    QSoundEffect *effect = effectFor(cue);
    if (effect->status() != QSoundEffect::Error) {
        effect->play();
    }
}

QSoundEffect *SoundCuePlayer::effectFor(CallCue cue)
{
    std::unique_ptr<QSoundEffect> &effect = m_effects[cue];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(sourceOf(cue));
    }
    return effect.get();
}
