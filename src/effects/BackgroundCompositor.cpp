#include "effects/BackgroundCompositor.h"
#include "effects/PictureMat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Into `small`: each pixel the mean of the shrink × shrink block it
// stands for. OpenCV averages halves several times faster than any other
// factor, and halving a picture of even sides twice averages the same 4 × 4
// blocks as quartering it (to within a rounding), so even factors go in
// halves as far as the sides allow.
void shrinkByAveraging(const cv::Mat &pixels, int shrink, cv::Mat &half, cv::Mat &small)
{
    const cv::Size smallSize(std::max(1, pixels.cols / shrink), std::max(1, pixels.rows / shrink));
    const cv::Mat *source = &pixels;
    cv::Mat *halves[] = {&half, &small};
    int halvings = 0;
    while (shrink % 2 == 0 && source->cols % 2 == 0 && source->rows % 2 == 0) {
        // Never into the picture it reads.
        cv::Mat &into = *halves[halvings % 2];
        cv::resize(*source, into, cv::Size(source->cols / 2, source->rows / 2), 0, 0, cv::INTER_AREA);
        source = &into;
        shrink /= 2;
        ++halvings;
    }
    if (source != &small || small.size() != smallSize) {
        cv::resize(*source, small, smallSize, 0, 0, cv::INTER_AREA);
    }
}

} // namespace

struct BackgroundCompositor::Buffers
{
    cv::Mat half;
    cv::Mat small;
    cv::Mat smallBlurred;
    cv::Mat backdrop;
    cv::Mat mask;
    cv::Mat mask4;
    QImage converted;
    // The filled picture, kept while the picture and the frame size stay.
    qint64 filledKey = 0;
    QImage filled;
};

BackgroundCompositor::BackgroundCompositor()
    : m_buffers(std::make_unique<Buffers>())
{
}

BackgroundCompositor::~BackgroundCompositor() = default;

double BackgroundCompositor::blurRadius(int width)
{
    return std::max(width * 0.0078125, 4.0);
}

// A wide Gaussian costs as much as its kernel: the picture is shrunk first
// so the kernel stays small, then the blur is stretched back (a blur has no
// detail to lose). Edges repeat the border pixels, as a clamped picture does.
void BackgroundCompositor::blurred(const QImage &picture, const QImage &mask, QImage &target)
{
    Buffers &b = *m_buffers;
    const cv::Mat pixels = PictureMat::view(picture);
    const double radius = blurRadius(picture.width());
    const int shrink = std::clamp(int(radius / 2.5), 1, 8);
    shrinkByAveraging(pixels, shrink, b.half, b.small);
    cv::GaussianBlur(b.small, b.smallBlurred, cv::Size(), radius / shrink, radius / shrink, cv::BORDER_REPLICATE);
    cv::resize(b.smallBlurred, b.backdrop, pixels.size(), 0, 0, cv::INTER_LINEAR);
    blend(picture, mask, target);
}

void BackgroundCompositor::replaced(const QImage &picture, const QImage &backdrop, const QImage &mask, QImage &target)
{
    Buffers &b = *m_buffers;
    if (b.filledKey != backdrop.cacheKey() || b.filled.size() != picture.size()) {
        b.filled = filled(backdrop, picture.size());
        b.filledKey = backdrop.cacheKey();
    }
    b.backdrop = PictureMat::view(b.filled);
    blend(picture, mask, target);
}

QImage BackgroundCompositor::filled(const QImage &backdrop, QSize size)
{
    QImage storage;
    const QImage &source = PictureMat::asRgb32(backdrop, storage);
    const double scale = std::max(double(size.width()) / source.width(), double(size.height()) / source.height());
    // The part of the picture that ends up in the frame, centred.
    const double width = size.width() / scale;
    const double height = size.height() / scale;
    const cv::Rect2d visible((source.width() - width) / 2, (source.height() - height) / 2, width, height);
    const cv::Matx23d transform(scale, 0, -visible.x * scale, 0, scale, -visible.y * scale);
    QImage result(size, QImage::Format_RGB32);
    cv::Mat output = PictureMat::view(result);
    cv::warpAffine(PictureMat::view(source), output, transform, output.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return result;
}

// target = picture · m + backdrop · (1 − m), the mask m stretched over the
// picture.
void BackgroundCompositor::blend(const QImage &picture, const QImage &mask, QImage &target)
{
    Buffers &b = *m_buffers;
    const cv::Mat maskPixels(mask.height(), mask.width(), CV_8UC1, const_cast<uchar *>(mask.constBits()),
                             std::size_t(mask.bytesPerLine()));
    cv::resize(maskPixels, b.mask, cv::Size(picture.width(), picture.height()), 0, 0, cv::INTER_LINEAR);
    if (target.size() != picture.size() || target.format() != picture.format()) {
        target = QImage(picture.size(), picture.format());
    }
    // One weight per byte, so the loop below is a plain element-wise one the
    // compiler vectorises. The sum stays within 16 bits and is divided by 255
    // rounding to nearest through shifts, so it runs on twice as many lanes
    // as a 32-bit division would.
    cv::cvtColor(b.mask, b.mask4, cv::COLOR_GRAY2BGRA);
    const int bytesPerRow = picture.width() * 4;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *front = picture.constScanLine(y);
        const uchar *back = b.backdrop.ptr<uchar>(y);
        const uchar *weights = b.mask4.ptr<uchar>(y);
        uchar *out = target.scanLine(y);
        for (int i = 0; i < bytesPerRow; ++i) {
            const std::uint16_t m = weights[i];
            const auto sum = std::uint16_t(front[i] * m + back[i] * (255 - m) + 128);
            out[i] = uchar((sum + (sum >> 8)) >> 8);
        }
    }
}
