#pragma once

#include <QtGlobal>

#include <optional>

// Where each chunk of one received sound stream goes on the playout's
// timeline. A stream's first chunk, and its first after running dry, plays
// just ahead of now; from then on every chunk plays at the time its own
// stream gave it, moved by one shift for the stream, so that sound the decoder conceals for lost packets takes
// exactly their place: sound that comes after missing sound plays after the
// silence it leaves, and sound whose place has already passed (the
// concealment of an outage, which the decoder hands over only once the
// outage is over) is cut to what is still to come rather than delaying all
// that follows. Small differences between the stream's clock and the
// playout's are absorbed into the shift without a sound. A stream without
// times (dueIn absent) plays its chunks back to back.
//
// Times are nanoseconds of the playout's running time.
class PlayoutPlacement
{
public:
    // How far ahead of now a stream that starts plays, so that its next
    // chunks may come that much late and still play whole.
    static constexpr quint64 kLead = 40'000'000;
    // Beyond this, a stream that runs ahead of the playout loses chunks
    // rather than its listeners waiting ever longer.
    static constexpr quint64 kMostAhead = 300'000'000;
    // Differences from back-to-back within this are the two clocks' jitter
    // and drift; beyond it sound is missing, or its time has passed.
    static constexpr qint64 kTolerance = 40'000'000;

    struct Chunk
    {
        bool isPlayed = false;
        quint64 start = 0; // where it goes
        quint64 skip = 0; // how much of its head is cut
        bool isDiscontinuous = false; // not right after the previous chunk
    };

    // now: the playout's running time; duration: the chunk's length; dueIn:
    // how long after now the stream wants the chunk played (negative when
    // that has passed), when the stream says.
    Chunk place(quint64 now, quint64 duration, std::optional<qint64> dueIn);

    // Where the sound placed so far ends.
    quint64 playsUntil() const { return m_playsUntil; }

    // The stream is carried on for duration past where it plays until (its
    // sound is late, and a stand-in fills its place): returns where that
    // goes. The late sound, when it comes, follows the stand-in.
    quint64 continueFor(quint64 duration);

private:
    Chunk untimed(quint64 now, quint64 duration);
    Chunk resume(quint64 now, quint64 duration, qint64 dueAt);
    Chunk afterContinuation(quint64 duration, qint64 dueAt);
    Chunk follow(quint64 now, quint64 duration, qint64 dueAt, bool justResumed);
    Chunk played(quint64 start, quint64 duration, quint64 skip, bool isDiscontinuous);

    quint64 m_playsUntil = 0;
    // Added to the time the stream wants a chunk played; set by its first.
    qint64 m_shift = 0;
    bool m_hasShift = false;
    // The chunk placed last started the stream again, and set its shift.
    bool m_justResumed = false;
    // What was placed last was a stand-in for late sound.
    bool m_isContinued = false;
};
