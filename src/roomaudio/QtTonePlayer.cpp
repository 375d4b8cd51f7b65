#include "roomaudio/QtTonePlayer.h"

#include "platform/devices/MultimediaThread.h"
#include "roomaudio/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

// The samples waiting to be played, read by the output and filled by play()
// from any thread. Between tones it reads as silence, so the output never
// runs dry and stops.
class ToneStream final : public QIODevice
{
public:
    explicit ToneStream(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    // A tone that would not fit behind those still waiting is dropped: an
    // output that stopped reading must not make the queue grow.
    void enqueue(const std::vector<float> &samples)
    {
        std::lock_guard guard(m_lock);
        if (m_waiting.size() + samples.size() <= m_capacity) {
            m_waiting.insert(m_waiting.end(), samples.begin(), samples.end());
        }
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const auto count = std::size_t(maxSize) / sizeof(float);
        std::vector<float> out(count, 0.0f);
        {
            std::lock_guard guard(m_lock);
            const std::size_t taken = std::min(count, m_waiting.size());
            std::copy_n(m_waiting.begin(), taken, out.begin());
            m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(taken));
        }
        std::memcpy(data, out.data(), count * sizeof(float));
        return qint64(count * sizeof(float));
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const std::size_t m_capacity;
    std::mutex m_lock;
    std::deque<float> m_waiting;
};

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
        m_stream->open(QIODevice::ReadOnly);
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
