#pragma once

#include "roomaudio/AudioInput.h"

#include <chrono>
#include <memory>

class SoundInput;
struct TapGate;

// The system's default microphone through Qt Multimedia, on the multimedia
// thread, where buffers are delivered. Qt Multimedia may wait there on the
// sound server: a question it does not answer within a short bound counts as
// no input, and the caller tries again later.
class QtAudioInput final : public AudioInput
{
public:
    // The longest the caller's thread waits on the multimedia thread.
    static constexpr std::chrono::milliseconds answerBound {100};

    QtAudioInput();
    ~QtAudioInput() override;

    Format format() const override;
    std::optional<QString> start(Tap tap) override;
    void stop() override;

private:
    // Lives on the multimedia thread and goes there.
    SoundInput *m_input = nullptr;
    std::shared_ptr<TapGate> m_gate;
};
