#include "PlayedMedia.h"

#include <algorithm>

namespace {

std::optional<qint64> firstAfter(const QList<qint64> &times, qint64 moment)
{
    const auto found = std::find_if(times.cbegin(), times.cend(), [moment](qint64 time) { return time >= moment; });
    return found == times.cend() ? std::nullopt : std::optional<qint64>(*found);
}

} // namespace

CallExperience CallExperience::of(const PlayedMedia &played, qint64 from, qint64 to,
                                  std::optional<qint64> networkBackAt)
{
    CallExperience experience;
    QList<qint64> frames;
    for (const qint64 frame : played.frames) {
        if (frame >= from && frame < to) {
            frames.append(frame);
        }
    }
    std::sort(frames.begin(), frames.end());
    experience.framesPerSecond = double(frames.size()) * 1000.0 / double(to - from);
    qint64 previous = from;
    for (const qint64 frame : frames) {
        experience.longestFreeze = std::max(experience.longestFreeze, frame - previous);
        previous = frame;
    }
    experience.longestFreeze = std::max(experience.longestFreeze, to - previous);

    int blocks = 0;
    int heard = 0;
    QList<qint64> heardTimes;
    for (const auto &[time, audible] : played.sound) {
        if (time >= from && time < to) {
            ++blocks;
            if (audible) {
                ++heard;
                heardTimes.append(time);
            }
        }
    }
    experience.soundHeard = blocks > 0 ? double(heard) / blocks : 0;

    if (networkBackAt) {
        const std::optional<qint64> frame = firstAfter(frames, *networkBackAt);
        const std::optional<qint64> sound = firstAfter(heardTimes, *networkBackAt);
        if (frame && sound) {
            experience.backAfter = std::max(*frame, *sound) - *networkBackAt;
        }
    }
    return experience;
}

CallExperience CallExperience::ofBoth(const CallExperience &one, const CallExperience &other)
{
    CallExperience both;
    both.soundHeard = (one.soundHeard + other.soundHeard) / 2;
    both.framesPerSecond = (one.framesPerSecond + other.framesPerSecond) / 2;
    both.longestFreeze = std::max(one.longestFreeze, other.longestFreeze);
    if (one.backAfter && other.backAfter) {
        both.backAfter = std::max(*one.backAfter, *other.backAfter);
    }
    return both;
}
