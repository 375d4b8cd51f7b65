#pragma once

#include <QMutex>

#include <atomic>

#include <cstdint>
#include <deque>

// The loudness of the audio that went through lately, kept as the root mean
// square over a sliding window. Fed on a streaming thread, read anywhere: a
// reader never holds up the thread that feeds it, which moves sound ahead of
// ordinary work and would otherwise wait for a reader the computer's other
// work has put aside.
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
    QMutex m_mutex; // guards the three below, among feeding threads
    std::deque<Chunk> m_chunks;
    double m_sumOfSquares = 0;
    int m_count = 0;
    std::atomic<double> m_rms = 0;
};
