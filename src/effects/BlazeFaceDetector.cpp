#include "effects/BlazeFaceDetector.h"
#include "effects/ModelFile.h"
#include "effects/PictureMat.h"
#include "effects/TfliteNetwork.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The short-range model sees a 128-pixel square and predicts 896 boxes
// around fixed anchors: two per cell of a 16 × 16 grid, then six per cell of
// an 8 × 8 grid.
constexpr int kSide = 128;
constexpr int kAnchorCount = 896;
constexpr int kValuesPerBox = 16;
constexpr float kMinScore = 0.5F;

struct Anchor
{
    float x;
    float y;
};

std::vector<Anchor> anchors()
{
    std::vector<Anchor> result;
    for (const auto &[grid, perCell] : {std::pair {16, 2}, std::pair {8, 6}}) {
        for (int y = 0; y < grid; ++y) {
            for (int x = 0; x < grid; ++x) {
                for (int i = 0; i < perCell; ++i) {
                    result.push_back({(float(x) + 0.5F) / float(grid), (float(y) + 0.5F) / float(grid)});
                }
            }
        }
    }
    return result;
}

} // namespace

struct BlazeFaceDetector::Buffers
{
    explicit Buffers(const TfliteModel &model)
        : network(model)
    {
    }

    TfliteNetwork network;
    std::vector<Anchor> anchors = ::anchors();
    QImage converted;
    cv::Mat scaled;
    cv::Mat square = cv::Mat(kSide, kSide, CV_8UC4);
    cv::Mat rgb;
    cv::Mat blob;
    std::vector<cv::Mat> outputs;
};

BlazeFaceDetector::BlazeFaceDetector(const QString &modelPath)
    : m_buffers(std::make_unique<Buffers>(TfliteModel::read(ModelFile::read(modelPath))))
{
    const std::vector<std::vector<int>> &outputs = m_buffers->network.outputShapes();
    if (m_buffers->network.inputShape() != std::vector<int> {kSide, kSide, 3} || outputs.size() != 2
        || outputs[0] != std::vector<int> {1, kAnchorCount, kValuesPerBox}
        || outputs[1] != std::vector<int> {1, kAnchorCount, 1}) {
        throw ModelFormatError("the model is not the short-range face detector");
    }
}

BlazeFaceDetector::~BlazeFaceDetector() = default;

// The picture is fitted into the square without distortion (letterboxed), as
// the model was trained; boxes are mapped back to the picture's fractions.
std::optional<QRectF> BlazeFaceDetector::detectFace(const QImage &picture)
{
    if (picture.isNull()) {
        return std::nullopt;
    }
    Buffers &b = *m_buffers;
    const cv::Mat pixels = PictureMat::view(PictureMat::asRgb32(picture, b.converted));
    const double scale = double(kSide) / std::max(picture.width(), picture.height());
    const int width = std::max(1, int(std::lround(picture.width() * scale)));
    const int height = std::max(1, int(std::lround(picture.height() * scale)));
    cv::resize(pixels, b.scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    b.square.setTo(cv::Scalar::all(0));
    const int left = (kSide - width) / 2;
    const int top = (kSide - height) / 2;
    b.scaled.copyTo(b.square(cv::Rect(left, top, width, height)));
    cv::cvtColor(b.square, b.rgb, cv::COLOR_BGRA2RGB);
    cv::dnn::blobFromImage(b.rgb, b.blob, 2.0 / 255.0, cv::Size(), cv::Scalar::all(127.5));
    try {
        b.network.run(b.blob, b.outputs);
    } catch (const std::exception &) { // OpenCV's errors, or a result of the wrong shape
        return std::nullopt;
    }
    const float *boxes = b.outputs[0].ptr<float>();
    const float *scores = b.outputs[1].ptr<float>();
    int best = -1;
    for (int i = 0; i < kAnchorCount; ++i) {
        if (best < 0 || scores[i] > scores[best]) {
            best = i;
        }
    }
    const float certainty = 1.0F / (1.0F + std::exp(-std::clamp(scores[best], -100.0F, 100.0F)));
    const float *box = boxes + best * kValuesPerBox;
    // Written so that a damaged model's NaN finds no face.
    if (!(certainty >= kMinScore) || !std::isfinite(box[0] + box[1] + box[2] + box[3])) {
        return std::nullopt;
    }
    const double centreX = (box[0] / kSide + b.anchors[std::size_t(best)].x) * kSide;
    const double centreY = (box[1] / kSide + b.anchors[std::size_t(best)].y) * kSide;
    const double boxWidth = box[2];
    const double boxHeight = box[3];
    const QRectF inSquare(centreX - boxWidth / 2, centreY - boxHeight / 2, boxWidth, boxHeight);
    const QRectF inPicture = inSquare.translated(-left, -top);
    const QRectF face
        = QRectF(inPicture.x() / width, inPicture.y() / height, inPicture.width() / width, inPicture.height() / height)
              .intersected(QRectF(0, 0, 1, 1));
    if (face.isEmpty()) {
        return std::nullopt;
    }
    return face;
}
