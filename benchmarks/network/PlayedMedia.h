#pragma once

#include <QList>
#include <QPair>
#include <QtGlobal>

#include <optional>

// What one person of a call played of the other, on the wall clock in
// milliseconds since the epoch: the time each video frame was shown, and for
// each short block of sound whether it was heard.
struct PlayedMedia
{
    QList<qint64> frames;
    QList<QPair<qint64, bool>> sound;
};

// The call as its people lived it over a span: the share of sound heard, the
// frames shown per second, the longest time no frame came, and how long after
// the network came back both sound and pictures did (none when they never did
// within the span).
struct CallExperience
{
    double soundHeard = 0;
    double framesPerSecond = 0;
    qint64 longestFreeze = 0;
    std::optional<qint64> backAfter;

    static CallExperience of(const PlayedMedia &played, qint64 from, qint64 to, std::optional<qint64> networkBackAt);
    // Both directions of a two-party call: shares and rates averaged, waits the
    // longer of the two.
    static CallExperience ofBoth(const CallExperience &one, const CallExperience &other);
};
