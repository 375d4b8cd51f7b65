#pragma once

#include "roomaudio/AudioInput.h"

#include <QAudioFormat>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

// The system's default microphone through Qt Multimedia. Buffers are delivered
// on the thread that started it, which must run an event loop.
class QtAudioInput final : public AudioInput
{
public:
    QtAudioInput();
    ~QtAudioInput() override;

    Format format() const override;
    std::optional<QString> start(Tap tap) override;
    void stop() override;

private:
    void deliverAvailable();

    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream = nullptr;
    QAudioFormat m_format;
    Tap m_tap;
    std::vector<float> m_samples;
};
