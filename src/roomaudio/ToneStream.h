#pragma once

#include <QIODevice>

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

// The float samples waiting to be played, read by the output and filled by
// enqueue() from any thread. Between tones it reads as silence and never
// ends: an output that reads from a device that says it has ended drains
// its stream, and that drain may finish on the sound server's thread after
// the output was stopped, leaving it believing it plays a stream it no longer
// has.
class ToneStream final : public QIODevice
{
public:
    // Open for reading from the start, without Qt's read-ahead; capacity
    // counts samples.
    explicit ToneStream(std::size_t capacity);

    // A tone that would not fit behind those still waiting is dropped: an
    // output that stopped reading must not make the queue grow.
    void enqueue(const std::vector<float> &samples);

    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::deque<float> m_waiting;
};
