#include "roomaudio/QtTonePlayer.h"

#include "platform/devices/MultimediaThread.h"
#include "roomaudio/QtAudioInput.h"
#include "roomaudio/ToneStream.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <optional>

// The output and what it plays, on the multimedia thread.
class ToneOutput : public QObject
{
public:
    explicit ToneOutput(std::shared_ptr<ToneStream> stream)
        : m_stream(std::move(stream))
    {
    }

    ~ToneOutput() override
    {
        if (m_sink) {
            m_sink->stop();
        }
    }

    bool open(double sampleRate)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        QAudioFormat format;
        format.setSampleRate(int(sampleRate));
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        if (device.isNull() || !device.isFormatSupported(format)) {
            return false;
        }
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_sink->start(m_stream.get());
        return true;
    }

private:
    std::shared_ptr<ToneStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
};

QtTonePlayer::QtTonePlayer() = default;

QtTonePlayer::~QtTonePlayer()
{
    detach();
}

bool QtTonePlayer::attach(double sampleRate)
{
    detach();
    // Two seconds of tones at the most.
    auto stream = std::make_shared<ToneStream>(std::size_t(2 * sampleRate));
    const std::optional<ToneOutput *> output = MultimediaThread::call<ToneOutput *>(
        QtAudioInput::answerBound,
        [stream, sampleRate]() -> ToneOutput * {
            auto *output = new ToneOutput(stream);
            if (!output->open(sampleRate)) {
                delete output;
                return nullptr;
            }
            return output;
        },
        [](ToneOutput *late) { delete late; });
    if (!output || !*output) {
        return false;
    }
    m_output = *output;
    {
        std::lock_guard guard(m_streamLock);
        m_stream = stream;
    }
    m_sampleRate.store(sampleRate);
    return true;
}

void QtTonePlayer::detach()
{
    m_sampleRate.store(0);
    {
        std::lock_guard guard(m_streamLock);
        m_stream.reset();
    }
    if (m_output) {
        // It stops on its own thread, once what runs there now is done.
        std::exchange(m_output, nullptr)->deleteLater();
    }
}

void QtTonePlayer::play(std::vector<float> samples)
{
    std::lock_guard guard(m_streamLock);
    if (m_stream) {
        m_stream->enqueue(samples);
    }
}
