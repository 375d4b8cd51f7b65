#pragma once

#include <QtGlobal>

// The time each chunk of sound we send starts at, counted from the samples
// sent rather than from when the microphone handed them over. A receiver
// plays an Opus stream by its RTP timestamps: a chunk stamped with the moment
// it was pushed moved them by anything from a few samples to over a packet and
// a half, which a browser took for late and lost sound and concealed. Jitter
// in the microphone's hand-over therefore moves nothing; only a stall, sound
// the microphone never gave, moves the timeline on, by the whole packets
// missed, so that every packet's timestamp stays a whole number of packets
// from the first.
//
// Times in nanoseconds of the sending pipeline's running time.
class SampleTimeline
{
public:
    // frameSamples: the samples one encoded packet holds; stallBound: how far
    // the clock may run ahead of the samples before they count as missing.
    SampleTimeline(int sampleRate, int frameSamples, qint64 stallBound);

    // The running time the chunk's first sample is stamped with, for a chunk
    // of that many samples pushed at pushedAt.
    qint64 stamp(qint64 pushedAt, qint64 samples);

    // The length of that many samples, rounded up, so that a time read back
    // in samples (rounded down, as an RTP payloader does) gives them again.
    qint64 durationOf(qint64 samples) const;

private:
    int m_sampleRate;
    int m_frameSamples;
    qint64 m_stallBound;
    bool m_started = false;
    qint64 m_origin = 0;
    qint64 m_samples = 0; // sent since the origin, the missed ones included
};
