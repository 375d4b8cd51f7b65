#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <span>

// The default audio input, delivering buffers of float samples.
class AudioInput
{
public:
    struct Format
    {
        double sampleRate = 0; // 0 when there is no input device
        int channelCount = 0;
    };

    // Frames of interleaved samples in −1 … 1, channelCount to a frame. Called
    // on the input's own thread.
    using Tap = std::function<void(std::span<const float> interleaved, int channelCount)>;

    static constexpr int framesPerBuffer = 1024;

    virtual ~AudioInput() = default;

    // The format buffers are delivered in, read from the default device now.
    virtual Format format() const = 0;

    // Starts capturing in format() and hands every buffer to the tap; the
    // reason, when it cannot start.
    virtual std::optional<QString> start(Tap tap) = 0;

    // Stops capturing; the tap is not called again once this returns.
    virtual void stop() = 0;
};
