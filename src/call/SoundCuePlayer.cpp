#include "call/SoundCuePlayer.h"

#include "platform/devices/MultimediaThread.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSoundEffect>
#include <QUrl>

#include <map>
#include <memory>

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

// The cues' sound effects, on the multimedia thread.
class CueSounds : public QObject
{
public:
    void play(CallCue cue)
    {
        if (QMediaDevices::audioOutputs().isEmpty()) {
            return;
        }
        QSoundEffect *effect = effectFor(cue);
        if (effect->status() != QSoundEffect::Error) {
            effect->play();
        }
    }

private:
    // Made on first use, so nothing touches the audio system before a cue
    // is due.
    QSoundEffect *effectFor(CallCue cue)
    {
        std::unique_ptr<QSoundEffect> &effect = m_effects[cue];
        if (!effect) {
            effect = std::make_unique<QSoundEffect>();
            effect->setSource(sourceOf(cue));
        }
        return effect.get();
    }

    std::map<CallCue, std::unique_ptr<QSoundEffect>> m_effects;
};

SoundCuePlayer::SoundCuePlayer()
    : m_sounds(new CueSounds)
{
    m_sounds->moveToThread(MultimediaThread::thread());
}

SoundCuePlayer::~SoundCuePlayer()
{
    // After the cues already asked for.
    m_sounds->deleteLater();
}

void SoundCuePlayer::play(CallCue cue)
{
    CueSounds *sounds = m_sounds;
    QMetaObject::invokeMethod(
        sounds, [sounds, cue] { sounds->play(cue); }, Qt::QueuedConnection);
}
