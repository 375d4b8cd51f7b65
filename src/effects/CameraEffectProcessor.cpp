#include "effects/CameraEffectProcessor.h"
#include "effects/BackgroundCompositor.h"
#include "effects/CameraFilters.h"
#include "effects/FaceFraming.h"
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
    double elapsed = 0;
    QImage backgroundImage;
    {
        QMutexLocker lock(&m_lock);
        effects = m_effects;
        elapsed = m_clock() - m_startedAt;
        backgroundImage = m_backgroundImage;
    }
    const QImage &picture = PictureMat::asRgb32(frame, m_converted);
    bool isRedrawn = false;
    // Framing and a background effect do not go together: framing wins.
    if (effects.autoFaceFraming) {
        isRedrawn = framed(picture);
    } else if (effects.background.kind() != BackgroundEffect::Kind::none) {
        isRedrawn = composited(picture, effects.background, backgroundImage);
    }
    const CameraFilters::Grade grade = CameraFilters::grade(effects.filter, elapsed);
    if (grade != CameraFilters::Grade {}) {
        CameraFilters::apply(grade, isRedrawn ? m_output : picture, m_output);
        isRedrawn = true;
    }
    return isRedrawn ? m_output : frame;
}

// A failed detection keeps the last face; before the first face the picture
// stays as it is.
bool CameraEffectProcessor::framed(const QImage &frame)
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
    if (m_output.size() != frame.size() || m_output.format() != frame.format()) {
        m_output = QImage(frame.size(), frame.format());
    }
    cv::Mat output = PictureMat::view(m_output);
    cv::warpAffine(PictureMat::view(frame), output, transform, output.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return true;
}

// Without a mask, or an image background without its picture, the frame
// keeps its own background.
bool CameraEffectProcessor::composited(const QImage &frame, const BackgroundEffect &background, const QImage &picture)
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
    QImage mask = m_segmenter->personMask(frame);
    if (mask.isNull()) {
        return false;
    }
    if (mask.format() != QImage::Format_Grayscale8) {
        mask = mask.convertToFormat(QImage::Format_Grayscale8);
    }
    if (isImage) {
        m_compositor->replaced(frame, picture, mask, m_output);
    } else {
        m_compositor->blurred(frame, mask, m_output);
    }
    return true;
}
