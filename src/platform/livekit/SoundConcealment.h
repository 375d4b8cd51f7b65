#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <vector>

// Fills the sound of a received stream that the network lost with the sound
// just before it, carried on one period at a time, as a voice or a tone goes
// on. Opus's own concealment of a periodic sound fades to near silence within
// the lost packet, so every lost packet would be heard as a drop-out; its
// repair from the next packet's in-band data is kept wherever it sounds like
// the stream. A long outage fades out after a while rather than humming on.
//
// Sound is 16-bit mono at 48 kHz. Times are the stream's own, in nanoseconds;
// a chunk is concealment when it starts within a gap the decoder was told of.
// Gaps are noted and chunks taken on the streaming threads of one stream.
class SoundConcealment
{
public:
    static constexpr int kSampleRate = 48'000;
    // Concealed sound plays at full level this long, then fades to silence
    // over kFade.
    static constexpr int kHeldSamples = kSampleRate * 40 / 1000;
    static constexpr int kFadeSamples = kSampleRate * 100 / 1000;
    // The first real sound after concealment is crossfaded in over this.
    static constexpr int kCrossfadeSamples = kSampleRate * 5 / 1000;

    // The decoder was told that the sound from start for duration is lost.
    void noteGap(qint64 start, qint64 duration);
    // The decoded chunk that starts at start, replaced in place where it is
    // concealment weaker than the stream it stands in for.
    void take(qint64 start, QByteArray &pcm);

private:
    struct Gap
    {
        qint64 start;
        qint64 end;
    };

    bool isInGap(qint64 start);
    bool soundsLikeTheStream(const qint16 *samples, qsizetype count) const;
    void conceal(qint16 *samples, qsizetype count);
    void crossfadeFromConcealment(qint16 *samples, qsizetype count);
    void remember(const qint16 *samples, qsizetype count);
    int strongestPeriod() const;
    float nextConcealedSample();

    std::mutex m_mutex;
    std::deque<Gap> m_gaps;
    std::vector<qint16> m_history; // the latest real sound, oldest first
    std::vector<qint16> m_period; // what concealment repeats; empty when not concealing
    qsizetype m_phase = 0;
    qsizetype m_concealed = 0; // samples concealed in a row
};
