#include "effects/PersonMaskCarrier.h"
#include "effects/PersonSegmenter.h"

#include <algorithm>
#include <cstring>

QImage PersonMaskCarrier::mask(PersonSegmenter &segmenter, const QImage &frame, double now)
{
    if (frame.size() != m_frameSize) {
        forget();
        m_frameSize = frame.size();
    }
    if (isRunDue(now)) {
        m_ranAt = now;
        if (!takeResult(segmenter.personMask(frame))) {
            forget();
            return {};
        }
    }
    easeTowardsLatest();
    return m_shown;
}

void PersonMaskCarrier::forget()
{
    m_ranAt.reset();
    m_isCarrying = false;
}

// A clock that went back counts as a run due: the carried mask's age is
// then unknown.
bool PersonMaskCarrier::isRunDue(double now) const
{
    return !m_isCarrying || !m_ranAt || now < *m_ranAt || now - *m_ranAt >= kModelInterval;
}

// The result is copied into buffers of our own: the segmenter writes its
// next mask into the picture it returned.
bool PersonMaskCarrier::takeResult(const QImage &result)
{
    if (result.isNull()) {
        return false;
    }
    const QImage gray
        = result.format() == QImage::Format_Grayscale8 ? result : result.convertToFormat(QImage::Format_Grayscale8);
    if (m_latest.size() != gray.size()) {
        m_latest = QImage(gray.size(), QImage::Format_Grayscale8);
        m_shown = QImage(gray.size(), QImage::Format_Grayscale8);
        m_isCarrying = false;
    }
    for (int y = 0; y < gray.height(); ++y) {
        std::memcpy(m_latest.scanLine(y), gray.constScanLine(y), std::size_t(gray.width()));
    }
    if (!m_isCarrying) {
        for (int y = 0; y < gray.height(); ++y) {
            std::memcpy(m_shown.scanLine(y), m_latest.constScanLine(y), std::size_t(gray.width()));
        }
        m_isCarrying = true;
    }
    return true;
}

// Halfway, rounded towards the newest result, so that the mask shown
// reaches it rather than stopping one step short.
void PersonMaskCarrier::easeTowardsLatest()
{
    for (int y = 0; y < m_shown.height(); ++y) {
        const uchar *latest = m_latest.constScanLine(y);
        uchar *shown = m_shown.scanLine(y);
        for (int x = 0; x < m_shown.width(); ++x) {
            shown[x] = uchar(latest[x] - (latest[x] - shown[x]) / 2);
        }
    }
}
