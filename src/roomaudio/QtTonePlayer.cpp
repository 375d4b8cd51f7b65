#include "roomaudio/QtTonePlayer.h"

#include "roomaudio/ToneStream.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

QtTonePlayer::QtTonePlayer() = default;

QtTonePlayer::~QtTonePlayer()
{
    detach();
}

bool QtTonePlayer::attach(double sampleRate)
{
    detach();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(int(sampleRate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isNull() || !device.isFormatSupported(format)) {
        return false;
    }
    // Two seconds of tones at the most.
    m_stream = std::make_unique<ToneStream>(std::size_t(2 * sampleRate));
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_sink->start(m_stream.get());
    m_sampleRate.store(sampleRate);
    return true;
}

void QtTonePlayer::detach()
{
    m_sampleRate.store(0);
    if (m_sink) {
        m_sink->stop();
    }
    m_sink.reset();
    m_stream.reset();
}

void QtTonePlayer::play(std::vector<float> samples)
{
    if (m_stream) {
        m_stream->enqueue(samples);
    }
}
