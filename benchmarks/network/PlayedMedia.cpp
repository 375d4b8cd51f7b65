/*
 * Turns the raw times of what one person received into the figures of a call, and carries those
 * figures through JSON. CallFigures::of sorts the frame and heard-sound times once, since the
 * helpers search them by halves, then measures the firsts from the join and the rest over the
 * measured span. Times come in as absolute milliseconds and leave as lengths counted from the
 * join, the span's start or the network's return. An absent value stays absent through every step,
 * down to a JSON null, so that "never came" is not mistaken for zero.
 */
#include "PlayedMedia.h"

#include <algorithm>

namespace {

// Turns a decoder's sample counts into time, so the counts must be taken at 48 kHz.
constexpr double kSamplesPerMillisecond = 48.0;
// Both clients send a 640×360 camera.
constexpr int kFullWidth = 640;

// The times must be sorted. One that falls exactly on the moment counts, and gives a wait of 0.
std::optional<qint64> firstAtOrAfter(const QList<qint64> &times, qint64 moment)
{
    const auto found = std::lower_bound(times.cbegin(), times.cend(), moment);
    return found == times.cend() ? std::nullopt : std::optional<qint64>(*found);
}

QList<qint64> heardTimes(const PlayedMedia &played)
{
    QList<qint64> times;
    for (const auto &[time, heard] : played.windows) {
        if (heard) {
            times.append(time);
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The first of the times from a moment on after which they keep coming, for a
// while or to the span's end, with no gap a person would notice (and wider
// than the SDK's counts are read apart): a lone frame or sound after a
// blackout is not the call back.
std::optional<qint64> keepsComingFrom(const QList<qint64> &times, qint64 moment, qint64 spanEnd)
{
    // The widest gap still let through: 500 ms passes, 501 breaks the run.
    constexpr qint64 kNoticedGap = 500;
    constexpr qint64 kKeptFor = 2000;
    // With times 1000, 5000, 5400, 5800, 6200, 6600 and a moment of 900, the run from 1000 stops
    // at once, 2000 ms short of its goal, and is passed over; the one from 5000 gets to 6600, 400
    // ms short of 7000, so 5000 is returned.
    for (auto start = std::lower_bound(times.cbegin(), times.cend(), moment); start != times.cend(); ++start) {
        // Near the span's end less is asked: a time in its last 500 ms passes alone, as nothing
        // later could confirm it.
        const qint64 until = std::min(*start + kKeptFor, spanEnd);
        auto time = start;
        while (std::next(time) != times.cend() && *std::next(time) <= until
               && *std::next(time) - *time <= kNoticedGap) {
            ++time;
        }
        // The run need not land on the goal itself, just come within one allowed gap of it.
        if (until - *time <= kNoticedGap) {
            return *start;
        }
    }
    return std::nullopt;
}

// The counts as they stood at a moment: the last taken by then.
SoundCount countAt(const QList<SoundCount> &counts, qint64 moment)
{
    // Stays at zero when no count was taken by the moment, so a difference from it covers
    // everything counted since the decoder began. The counts must be in the order they were taken,
    // as the first later one ends the search.
    SoundCount at;
    for (const SoundCount &count : counts) {
        if (count.at > moment) {
            break;
        }
        at = count;
    }
    return at;
}

std::optional<qint64> since(std::optional<qint64> time, qint64 moment)
{
    return time ? std::optional<qint64>(*time - moment) : std::nullopt;
}

// None if either is missing: what has to happen on both sides has not happened until the second
// one does.
std::optional<qint64> later(std::optional<qint64> one, std::optional<qint64> other)
{
    return one && other ? std::optional<qint64>(std::max(*one, *other)) : std::nullopt;
}

// Keeps the first of equally long gaps, as a later one must be strictly longer to replace it.
void noteFreeze(CallFigures &figures, qint64 lastFrame, qint64 nextFrame, qint64 spanFrom)
{
    if (nextFrame - lastFrame > figures.longestFreeze) {
        figures.longestFreeze = nextFrame - lastFrame;
        figures.longestFreezeFrom = lastFrame - spanFrom;
    }
}

// How long the picture was shown at each width over the span, widest first.
QList<QPair<int, qint64>> timeByWidth(QList<QPair<qint64, int>> widths, qint64 from, qint64 to)
{
    // Of two readings at the same time the wider sorts last and holds; the other lasts no time and
    // is dropped below.
    std::sort(widths.begin(), widths.end());
    QList<QPair<int, qint64>> shown;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        // A reading from before the span counts from the span's start, and the last one holds to
        // its end. For a span of 1000 to 2000, readings of 320 at 900 and 640 at 1500 give 500 ms
        // each.
        const qint64 start = std::max(widths.at(i).first, from);
        const qint64 end = std::min(i + 1 < widths.size() ? widths.at(i + 1).first : to, to);
        if (end > start) {
            shown.append({widths.at(i).second, end - start});
        }
    }
    std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    return shown;
}

void noteWidths(CallFigures &figures, const QList<QPair<qint64, int>> &widths, qint64 from, qint64 to)
{
    const QList<QPair<int, qint64>> shown = timeByWidth(widths, from, to);
    qint64 total = 0;
    for (const auto &[width, time] : shown) {
        total += time;
    }
    if (shown.isEmpty() || total == 0) {
        return;
    }
    qint64 atFull = 0;
    qint64 passed = 0;
    for (const auto &[width, time] : shown) {
        if (width >= kFullWidth) {
            atFull += time;
        }
        passed += time;
        // The median is the width at which the widest-first running time reaches half. With 640
        // for 400 ms, 480 for 300 and 320 for 300, 640 covers 400 of 1000 and 480 brings it to
        // 700, so 480 is taken. An exact half goes to the wider.
        if (!figures.medianWidth && passed * 2 >= total) {
            figures.medianWidth = width;
        }
    }
    // Before the first reading the picture's width is unknown: counted as
    // not at full size.
    figures.fullSize = double(atFull) / double(to - from);
}

QJsonValue toJson(std::optional<qint64> value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue();
}

// A null or a missing key is not a number and reads back as none.
std::optional<qint64> milliseconds(const QJsonValue &value)
{
    return value.isDouble() ? std::optional<qint64>(qint64(value.toDouble())) : std::nullopt;
}

} // namespace

// Leaves started, the route, the TLS counts and the giving up at their defaults. The span must end
// after it starts, since its length is divided by.
CallFigures CallFigures::of(const PlayedMedia &played, const CallSpan &span)
{
    CallFigures figures;
    QList<qint64> frames = played.frames;
    std::sort(frames.begin(), frames.end());
    const QList<qint64> heard = heardTimes(played);
    figures.firstPicture = since(firstAtOrAfter(frames, span.joinedAt), span.joinedAt);
    figures.firstSound = since(firstAtOrAfter(heard, span.joinedAt), span.joinedAt);
    if (!span.measured) {
        return figures;
    }
    const auto [from, to] = *span.measured;

    // The wait from the span's start to its first frame counts as a freeze, and so does the tail
    // after the last one. Frames at 100 and 4100 in a span of 0 to 10000 give gaps of 100, 4000
    // and 5900, and the longest begins at 4100.
    qint64 previous = from;
    int framesWithin = 0;
    for (auto frame = std::lower_bound(frames.cbegin(), frames.cend(), from); frame != frames.cend() && *frame < to;
         ++frame) {
        ++framesWithin;
        noteFreeze(figures, previous, *frame, from);
        previous = *frame;
    }
    noteFreeze(figures, previous, to, from);
    figures.framesPerSecond = framesWithin * 1000.0 / double(to - from);

    // Against the windows the span holds, not those recorded: a player that
    // stalled recorded none for the time it played nothing.
    const auto heardWithin
        = std::lower_bound(heard.cbegin(), heard.cend(), to) - std::lower_bound(heard.cbegin(), heard.cend(), from);
    const double audible = std::min(1.0, double(heardWithin) * kWindowMilliseconds / double(to - from));
    figures.silent = 1.0 - audible;
    figures.heard = audible;
    const SoundCount first = countAt(played.soundCounts, from);
    const SoundCount last = countAt(played.soundCounts, to);
    // Without new samples the concealed share stays absent and heard rests on the audible windows
    // alone.
    if (const qint64 samples = last.samples - first.samples; samples > 0) {
        const qint64 concealed = last.concealed - first.concealed;
        figures.concealed = double(concealed) / double(samples);
        // Over 10000 ms, 480000 samples with 48000 concealed leave 432000 of 480000, or 0.9. If
        // 0.95 was audible, heard is 0.9; if 0.75 was, it is 0.75.
        const double decoded = double(samples - concealed) / (kSamplesPerMillisecond * double(to - from));
        figures.heard = std::clamp(decoded, 0.0, audible);
    }

    noteWidths(figures, played.widths, from, to);

    if (span.networkBackAt) {
        figures.backAfter = since(
            later(keepsComingFrom(frames, *span.networkBackAt, to), keepsComingFrom(heard, *span.networkBackAt, to)),
            *span.networkBackAt);
    }
    return figures;
}

// The route, TLS and giving-up fields are not merged either and keep their defaults.
CallFigures CallFigures::ofBoth(const CallFigures &one, const CallFigures &other)
{
    CallFigures both;
    both.firstPicture = later(one.firstPicture, other.firstPicture);
    both.firstSound = later(one.firstSound, other.firstSound);
    both.heard = (one.heard + other.heard) / 2;
    both.silent = (one.silent + other.silent) / 2;
    if (one.concealed && other.concealed) {
        both.concealed = (*one.concealed + *other.concealed) / 2;
    }
    both.framesPerSecond = (one.framesPerSecond + other.framesPerSecond) / 2;
    // Length and start come from the same direction, so that they describe one freeze.
    const CallFigures &frozenLonger = one.longestFreeze >= other.longestFreeze ? one : other;
    both.longestFreeze = frozenLonger.longestFreeze;
    both.longestFreezeFrom = frozenLonger.longestFreezeFrom;
    both.backAfter = later(one.backAfter, other.backAfter);
    if (one.medianWidth && other.medianWidth) {
        // The narrower median stands for the call, so a good direction cannot hide a poor one.
        both.medianWidth = std::min(*one.medianWidth, *other.medianWidth);
    }
    if (one.fullSize && other.fullSize) {
        both.fullSize = (*one.fullSize + *other.fullSize) / 2;
    }
    return both;
}

QJsonObject CallFigures::toJson() const
{
    // The leading colons reach the helper above, which this method's own name would otherwise
    // hide.
    return {{"started", started},
            {"first_picture", ::toJson(firstPicture)},
            {"first_sound", ::toJson(firstSound)},
            {"heard", heard},
            {"silent", silent},
            {"concealed", concealed ? QJsonValue(*concealed) : QJsonValue()},
            {"frames_per_second", framesPerSecond},
            {"longest_freeze", double(longestFreeze)},
            {"longest_freeze_from", double(longestFreezeFrom)},
            {"back_after", ::toJson(backAfter)},
            {"median_width", medianWidth ? QJsonValue(*medianWidth) : QJsonValue()},
            {"full_size", fullSize ? QJsonValue(*fullSize) : QJsonValue()},
            {"route", route},
            {"tls_connections", tlsConnections},
            {"tls_handshakes", tlsHandshakes},
            {"gave_up_after", ::toJson(gaveUpAfter)},
            {"gave_up_how", gaveUpHow}};
}

CallFigures CallFigures::fromJson(const QJsonObject &object)
{
    CallFigures figures;
    figures.started = object.value("started").toBool();
    figures.firstPicture = milliseconds(object.value("first_picture"));
    figures.firstSound = milliseconds(object.value("first_sound"));
    figures.heard = object.value("heard").toDouble();
    figures.silent = object.value("silent").toDouble();
    if (object.value("concealed").isDouble()) {
        figures.concealed = object.value("concealed").toDouble();
    }
    figures.framesPerSecond = object.value("frames_per_second").toDouble();
    figures.longestFreeze = qint64(object.value("longest_freeze").toDouble());
    figures.longestFreezeFrom = qint64(object.value("longest_freeze_from").toDouble());
    figures.backAfter = milliseconds(object.value("back_after"));
    if (object.value("median_width").isDouble()) {
        figures.medianWidth = object.value("median_width").toDouble();
    }
    if (object.value("full_size").isDouble()) {
        figures.fullSize = object.value("full_size").toDouble();
    }
    figures.route = object.value("route").toString();
    figures.tlsConnections = object.value("tls_connections").toInt();
    figures.tlsHandshakes = object.value("tls_handshakes").toInt();
    figures.gaveUpAfter = milliseconds(object.value("gave_up_after"));
    figures.gaveUpHow = object.value("gave_up_how").toString();
    return figures;
}
