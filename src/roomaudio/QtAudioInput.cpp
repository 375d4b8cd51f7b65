#include "roomaudio/QtAudioInput.h"

#include "platform/devices/MultimediaThread.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <mutex>
#include <vector>

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError: return {};
    case QAudio::OpenError: return QStringLiteral("the audio input could not be opened");
    case QAudio::IOError: return QStringLiteral("the audio input could not be read");
    case QAudio::UnderrunError: return QStringLiteral("the audio input ran dry");
    case QAudio::FatalError: return QStringLiteral("the audio input failed");
    }
    return QStringLiteral("the audio input failed");
}

// The device's own format, in floats where it offers them so that no
// conversion loses precision.
QAudioFormat captureFormat(const QAudioDevice &device)
{
    QAudioFormat format = device.preferredFormat();
    QAudioFormat floats = format;
    floats.setSampleFormat(QAudioFormat::Float);
    return device.isFormatSupported(floats) ? floats : format;
}

const QString kNoAnswer = QStringLiteral("the sound system did not answer in time");

} // namespace

// The tap, closed by stop() on the caller's thread while the multimedia
// thread may be delivering: once closed it is never called again.
struct TapGate
{
    std::mutex lock;
    AudioInput::Tap tap;
};

// The opened input, on the multimedia thread.
class SoundInput : public QObject
{
public:
    explicit SoundInput(std::shared_ptr<TapGate> gate)
        : m_gate(std::move(gate))
    {
    }

    ~SoundInput() override
    {
        if (m_source) {
            m_source->stop();
        }
    }

    std::optional<QString> open()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        m_format = captureFormat(device);
        if (device.isNull() || !m_format.isValid()) {
            return QStringLiteral("no input device");
        }
        m_source = std::make_unique<QAudioSource>(device, m_format);
        m_source->setBufferSize(AudioInput::framesPerBuffer * m_format.bytesPerFrame());
        m_stream = m_source->start();
        if (!m_stream || m_source->error() != QAudio::NoError) {
            const QString reason = describe(m_source->error());
            return reason.isEmpty() ? QStringLiteral("the audio input failed") : reason;
        }
        connect(m_stream, &QIODevice::readyRead, this, [this] { deliverAvailable(); });
        return std::nullopt;
    }

private:
    void deliverAvailable()
    {
        const QByteArray bytes = m_stream->readAll();
        const int bytesPerSample = m_format.bytesPerSample();
        if (bytesPerSample < 1) {
            return;
        }
        const qsizetype sampleCount = bytes.size() / bytesPerSample;
        m_samples.resize(std::size_t(sampleCount));
        for (qsizetype i = 0; i < sampleCount; ++i) {
            m_samples[std::size_t(i)] = m_format.normalizedSampleValue(bytes.constData() + i * bytesPerSample);
        }
        std::lock_guard guard(m_gate->lock);
        if (m_gate->tap) {
            m_gate->tap(m_samples, m_format.channelCount());
        }
    }

    std::shared_ptr<TapGate> m_gate;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream = nullptr;
    QAudioFormat m_format;
    std::vector<float> m_samples;
};

QtAudioInput::QtAudioInput() = default;

QtAudioInput::~QtAudioInput()
{
    stop();
}

AudioInput::Format QtAudioInput::format() const
{
    const std::optional<Format> format = MultimediaThread::call<Format>(answerBound, []() -> Format {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const QAudioFormat format = device.isNull() ? QAudioFormat() : captureFormat(device);
        if (!format.isValid()) {
            return {};
        }
        return {double(format.sampleRate()), format.channelCount()};
    });
    return format.value_or(Format {});
}

std::optional<QString> QtAudioInput::start(Tap tap)
{
    stop();
    auto gate = std::make_shared<TapGate>();
    gate->tap = std::move(tap);
    using Opened = std::pair<SoundInput *, std::optional<QString>>;
    const std::optional<Opened> opened = MultimediaThread::call<Opened>(
        answerBound,
        [gate]() -> Opened {
            auto *input = new SoundInput(gate);
            if (std::optional<QString> failure = input->open()) {
                delete input;
                return {nullptr, failure};
            }
            return {input, std::nullopt};
        },
        [](Opened late) { delete late.first; });
    if (!opened) {
        return kNoAnswer;
    }
    if (opened->second) {
        return opened->second;
    }
    m_input = opened->first;
    m_gate = gate;
    return std::nullopt;
}

void QtAudioInput::stop()
{
    if (m_gate) {
        std::lock_guard guard(m_gate->lock);
        m_gate->tap = nullptr;
    }
    m_gate.reset();
    if (m_input) {
        // It stops on its own thread, once what runs there now is done.
        std::exchange(m_input, nullptr)->deleteLater();
    }
}
