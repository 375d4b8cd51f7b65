#include "roomaudio/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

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

} // namespace

QtAudioInput::QtAudioInput() = default;

QtAudioInput::~QtAudioInput()
{
    stop();
}

AudioInput::Format QtAudioInput::format() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return {};
    }
    const QAudioFormat format = captureFormat(device);
    if (!format.isValid()) {
        return {};
    }
    return {double(format.sampleRate()), format.channelCount()};
}

std::optional<QString> QtAudioInput::start(Tap tap)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    m_format = captureFormat(device);
    if (device.isNull() || !m_format.isValid()) {
        return QStringLiteral("no input device");
    }
    m_source = std::make_unique<QAudioSource>(device, m_format);
    m_source->setBufferSize(framesPerBuffer * m_format.bytesPerFrame());
    m_stream = m_source->start();
    if (!m_stream || m_source->error() != QAudio::NoError) {
        const QString reason = describe(m_source->error());
        stop();
        return reason.isEmpty() ? QStringLiteral("the audio input failed") : reason;
    }
    m_tap = std::move(tap);
    QObject::connect(m_stream, &QIODevice::readyRead, m_source.get(), [this] { deliverAvailable(); });
    return std::nullopt;
}

void QtAudioInput::stop()
{
    if (m_source) {
        m_source->stop();
    }
    m_source.reset();
    m_stream = nullptr;
    m_tap = nullptr;
}

void QtAudioInput::deliverAvailable()
{
    const QByteArray bytes = m_stream->readAll();
    const int bytesPerSample = m_format.bytesPerSample();
    if (!m_tap || bytesPerSample < 1) {
        return;
    }
    const qsizetype sampleCount = bytes.size() / bytesPerSample;
    m_samples.resize(std::size_t(sampleCount));
    for (qsizetype i = 0; i < sampleCount; ++i) {
        m_samples[std::size_t(i)] = m_format.normalizedSampleValue(bytes.constData() + i * bytesPerSample);
    }
    m_tap(m_samples, m_format.channelCount());
}
