#pragma once

#include <QImage>
#include <QSize>

#include <optional>

class PersonSegmenter;

// The person mask from one camera frame to the next. The model costs more
// than all the rest of a frame, and a person moves little in a tenth of a
// second, so the model runs only that often and its last mask is carried in
// between. The mask shown moves halfway to the newest result on every
// frame: edges glide instead of jumping at each run, and the model's noise
// from one run to the next does not make them shimmer. Lives on the frame
// thread alone.
class PersonMaskCarrier
{
public:
    static constexpr double kModelInterval = 0.1; // seconds

    // The mask for the frame at `now` (seconds). The segmenter runs when a
    // run is due, when nothing is carried, and when the frame's size
    // differs from the last one's (a mask stretched over another shape would
    // miss the person). Null when the segmenter finds no mask; the next
    // frame then asks it again.
    QImage mask(PersonSegmenter &segmenter, const QImage &frame, double now);
    // Drops what is carried, so that the next frame runs the model: a mask
    // kept while no effect used it would show where the person was.
    void forget();

private:
    bool isRunDue(double now) const;
    bool takeResult(const QImage &result);
    void easeTowardsLatest();

    QImage m_latest; // the newest result, in the segmenter's size
    QImage m_shown;
    bool m_isCarrying = false;
    QSize m_frameSize;
    std::optional<double> m_ranAt;
};
