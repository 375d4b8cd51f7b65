#pragma once

#include "roomaudio/TonePlayer.h"

#include <atomic>
#include <memory>
#include <mutex>

class ToneOutput;
class ToneStream;

// Mono tones through the system's default output with Qt Multimedia, on the
// multimedia thread. The output runs from attach() to detach(), playing
// silence between tones; an output the sound system does not open within a
// short bound counts as none.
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
    // Lives on the multimedia thread and goes there.
    ToneOutput *m_output = nullptr;
    // Shared with the output; play() may come from another thread.
    std::mutex m_streamLock;
    std::shared_ptr<ToneStream> m_stream;
    std::atomic<double> m_sampleRate {0};
};
