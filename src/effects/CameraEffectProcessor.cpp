#include "effects/CameraEffectProcessor.h"
#include "effects/BackgroundCompositor.h"
#include "effects/CameraFilters.h"
#include "effects/FaceFraming.h"
#include "effects/PersonMaskCarrier.h"
#include "effects/PictureMat.h"

#include <QMutexLocker>

#include <opencv2/imgproc.hpp>

#include <chrono>

CameraEffectProcessor::CameraEffectProcessor(EffectModels models, Clock clock)
    : m_models(std::move(models))
    , m_clock(std::move(clock))
    , m_startedAt(m_clock())
    , m_framing(std::make_unique<FaceFraming>())
    , m_compositor(std::make_unique<BackgroundCompositor>())
    , m_masks(std::make_unique<PersonMaskCarrier>())
{
}

CameraEffectProcessor::~CameraEffectProcessor() = default;

CameraEffectProcessor::Clock CameraEffectProcessor::steadyClock()
{
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

void CameraEffectProcessor::update(const CameraEffectsPreferences &effects)
{
    QMutexLocker lock(&m_lock);
    if (effects.filter != m_effects.filter) {
        m_startedAt = m_clock();
    }
    m_effects = effects;
}

void CameraEffectProcessor::setBackgroundImage(const QImage &picture)
{
    QMutexLocker lock(&m_lock);
    m_backgroundImage = picture;
}

QImage CameraEffectProcessor::process(const QImage &frame)
{
    if (frame.isNull()) {
        return frame;
    }
    CameraEffectsPreferences effects;
    double now = 0;
    double elapsed = 0;
    QImage backgroundImage;
    {
        QMutexLocker lock(&m_lock);
        effects = m_effects;
        now = m_clock();
        elapsed = now - m_startedAt;
        backgroundImage = m_backgroundImage;
    }
    const QImage &picture = PictureMat::asRgb32(frame, m_converted);
    QImage &output = freeOutput();
    bool isRedrawn = false;
    // Framing and a background effect do not go together: framing wins.
    if (effects.autoFaceFraming) {
        isRedrawn = framed(picture, output);
    }
    if (!effects.autoFaceFraming && effects.background.kind() != BackgroundEffect::Kind::none) {
        isRedrawn = composited(picture, effects.background, backgroundImage, now, output);
    } else {
        // A mask kept while unused would show where the person was.
        m_masks->forget();
    }
    const CameraFilters::Grade grade = CameraFilters::grade(effects.filter, elapsed);
    if (grade != CameraFilters::Grade {}) {
        CameraFilters::apply(grade, isRedrawn ? output : picture, output);
        isRedrawn = true;
    }
    return isRedrawn ? output : frame;
}

// The track hands each picture on and may hold it while the next frame is
// drawn: drawing into a held picture would first copy it. Every step
// overwrites the whole picture, so any buffer nobody else holds will do.
QImage &CameraEffectProcessor::freeOutput()
{
    for (QImage &buffer : m_outputs) {
        if (buffer.isNull() || buffer.isDetached()) {
            return buffer;
        }
    }
    // All are held: this frame gets a new one, the old stays with its holder.
    m_outputs.front() = QImage();
    return m_outputs.front();
}

// A failed detection keeps the last face; before the first face the picture
// stays as it is.
bool CameraEffectProcessor::framed(const QImage &frame, QImage &output)
{
    if (!m_hasTriedFaceDetector) {
        m_hasTriedFaceDetector = true;
        m_faceDetector = m_models.makeFaceDetector ? m_models.makeFaceDetector() : nullptr;
    }
    if (m_faceDetector && m_framing->takeDetectionTurn(m_clock())) {
        if (const std::optional<QRectF> face = m_faceDetector->detectFace(frame)) {
            m_framing->setFace(*face);
        }
    }
    const std::optional<QRectF> crop = m_framing->nextCrop(QRectF(QPointF(0, 0), frame.size()));
    if (!crop) {
        return false;
    }
    const double scale = frame.width() / crop->width();
    const cv::Matx23d transform(scale, 0, -crop->x() * scale, 0, scale, -crop->y() * scale);
    if (output.size() != frame.size() || output.format() != frame.format()) {
        output = QImage(frame.size(), frame.format());
    }
    cv::Mat pixels = PictureMat::view(output);
    cv::warpAffine(PictureMat::view(frame), pixels, transform, pixels.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return true;
}

// Without a mask, or an image background without its picture, the frame
// keeps its own background.
bool CameraEffectProcessor::composited(const QImage &frame, const BackgroundEffect &background, const QImage &picture,
                                       double now, QImage &output)
{
    const bool isImage = background.kind() == BackgroundEffect::Kind::image;
    if (isImage && picture.isNull()) {
        return false;
    }
    if (!m_hasTriedSegmenter) {
        m_hasTriedSegmenter = true;
        m_segmenter = m_models.makeSegmenter ? m_models.makeSegmenter() : nullptr;
    }
    if (!m_segmenter) {
        return false;
    }
    const QImage mask = m_masks->mask(*m_segmenter, frame, now);
    if (mask.isNull()) {
        return false;
    }
    if (isImage) {
        m_compositor->replaced(frame, picture, mask, output);
    } else {
        m_compositor->blurred(frame, mask, output);
    }
    return true;
}
