#pragma once

#include "platform/localmedia/SoundContinuation.h"

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <mutex>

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

    std::mutex m_mutex;
    std::deque<Gap> m_gaps;
    SoundContinuation m_continuation;
};
