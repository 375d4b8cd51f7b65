#pragma once

#include <QMutex>

#include <cstdint>
#include <deque>

// The loudness of the audio that went through lately, kept as the root mean
// square over a sliding window. Fed on a streaming thread, read anywhere.
class AudioLevel
{
public:
    // window: how many samples the level covers.
    explicit AudioLevel(int window);

    void add(const std::int16_t *samples, int count);
    // 1 is full scale; 0 before anything came.
    double rms() const;

private:
    struct Chunk
    {
        double sumOfSquares;
        int count;
    };

    const int m_window;
    mutable QMutex m_mutex; // guards the three below
    std::deque<Chunk> m_chunks;
    double m_sumOfSquares = 0;
    int m_count = 0;
};
