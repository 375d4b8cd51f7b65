#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <optional>

// Sound is judged 5 ms at a time: a gap or a click shorter than a packet
// shows, and a window is short enough to hold no more than one.
constexpr qint64 kWindowMilliseconds = 5;

// A decoder's running count of the sound it received, and of that sound
// the part it made up for packets that never came.
struct SoundCount
{
    qint64 at = 0;
    qint64 samples = 0;
    qint64 concealed = 0;
};

// What one person of a call received of the other, on the wall clock in
// milliseconds since the epoch: when they began to join, the time of each
// video frame decoded, for each 5-ms window of sound played whether it was
// heard, and the decoder's counts of sound (none where the client keeps none),
// and the width of the picture received as it was read (each frame, or each
// reading of the client's statistics), which holds until the next reading.
struct PlayedMedia
{
    qint64 joinedAt = 0;
    QList<qint64> frames;
    QList<QPair<qint64, int>> widths;
    QList<QPair<qint64, bool>> windows;
    QList<SoundCount> soundCounts;
};

// The moments of one call: when both people were asked to join, and the span
// measured once the call had started (none for a call that never did), with
// the moment the network came back in its course, if it went.
struct CallSpan
{
    qint64 joinedAt = 0;
    std::optional<QPair<qint64, qint64>> measured;
    std::optional<qint64> networkBackAt;
};

// A call as its people lived it. From the join: how long until the first
// picture and the first sound came (none when they never did). Over the
// measured span: the share of the time real sound was heard (what was
// played and audible, and no more than the decoder decoded: concealed sound
// is not heard), the share of 5-ms windows that were silent, the share of
// the sound received that the decoder concealed (none where it keeps no
// count), the frames decoded per second, the longest time no frame came,
// and how long after the network came back both sound and pictures did and
// kept coming (no gap over 0.5 s for 2 s). Of the picture's width over the
// span, by the time each width was shown: the median, and the share of the
// span at the full width sent (none where nothing was read).
struct CallFigures
{
    bool started = false;
    std::optional<qint64> firstPicture;
    std::optional<qint64> firstSound;
    double heard = 0;
    double silent = 0;
    std::optional<double> concealed;
    double framesPerSecond = 0;
    qint64 longestFreeze = 0;
    // Where in the span the longest freeze began, for the log.
    qint64 longestFreezeFrom = 0;
    std::optional<qint64> backAfter;
    std::optional<double> medianWidth;
    std::optional<double> fullSize;
    // Behind a firewall: the ways the media took (RouteTally), and of the
    // connections to the TURN server's port 443, how many there were and how
    // many began with a TLS handshake (TlsCapture).
    QString route;
    int tlsConnections = 0;
    int tlsHandshakes = 0;
    // For a call that never started: how long until both people were told
    // they could not join, and what the later was told.
    std::optional<qint64> gaveUpAfter;
    QString gaveUpHow;

    static CallFigures of(const PlayedMedia &played, const CallSpan &span);
    // Both directions of a two-party call: the later of the two firsts and
    // returns, the longer freeze, shares and rates averaged. Whether the call
    // started is the caller's to say.
    static CallFigures ofBoth(const CallFigures &one, const CallFigures &other);

    QJsonObject toJson() const;
    static CallFigures fromJson(const QJsonObject &object);
};
