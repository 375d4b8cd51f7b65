#pragma once

#include "roomaudio/TonePlayer.h"

#include <atomic>
#include <memory>

class QAudioSink;
class ToneStream;

// Mono tones through the system's default output with Qt Multimedia. The
// output runs from attach() to detach(), playing silence between tones.
class QtTonePlayer final : public TonePlayer
{
public:
    QtTonePlayer();
    ~QtTonePlayer() override;

    bool attach(double sampleRate) override;
    void detach() override;
    double sampleRate() const override { return m_sampleRate.load(); }
    void play(std::vector<float> samples) override;

private:
    std::unique_ptr<ToneStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
    std::atomic<double> m_sampleRate {0};
};
