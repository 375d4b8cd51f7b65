#pragma once

#include <vector>

// Mono sound through the default audio output.
class TonePlayer
{
public:
    virtual ~TonePlayer() = default;

    // Readies the output for mono samples at that rate; false when it cannot
    // take them.
    virtual bool attach(double sampleRate) = 0;
    virtual void detach() = 0;

    // The rate play() expects; 0 while detached.
    virtual double sampleRate() const = 0;

    // Plays the samples after those already queued. Safe from any thread
    // while attached.
    virtual void play(std::vector<float> samples) = 0;
};
