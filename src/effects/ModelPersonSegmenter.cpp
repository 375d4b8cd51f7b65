/*
 * Turns a camera picture into an 8-bit person mask. The picture is viewed as 32-bit pixels, shrunk
 * to the network's input, split into RGB planes scaled to 0..1 and run; the results are then
 * scaled to 0..255. The mask has the network's size, not the picture's. All working storage sits
 * in one Buffers object that every call reuses, so calls on one segmenter must not overlap.
 */
#include "effects/ModelPersonSegmenter.h"
#include "effects/ModelFile.h"
#include "effects/PictureMat.h"
#include "effects/TfliteNetwork.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

// Buffers live from frame to frame: allocating them afresh for every frame
// costs more than the network itself.
struct ModelPersonSegmenter::Buffers
{
    explicit Buffers(const TfliteModel &model)
        : network(model)
    {
    }

    TfliteNetwork network;
    QImage converted;
    cv::Mat small;
    cv::Mat rgb;
    cv::Mat blob;
    std::vector<cv::Mat> outputs;
    QImage mask;
};

ModelPersonSegmenter::ModelPersonSegmenter(const QString &modelPath)
    : m_buffers(std::make_unique<Buffers>(TfliteModel::read(ModelFile::read(modelPath))))
{
    const std::vector<int> &input = m_buffers->network.inputShape();
    const std::vector<std::vector<int>> &outputs = m_buffers->network.outputShapes();
    // The input shape is height, width, channels: a model taking 144 by 256 RGB must give {1, 144,
    // 256, 1}, one value per input pixel.
    if (input[2] != 3 || outputs.size() != 1 || outputs[0] != std::vector<int> {1, input[0], input[1], 1}) {
        throw ModelFormatError("the model is not a person segmentation model");
    }
    m_buffers->mask = QImage(input[1], input[0], QImage::Format_Grayscale8);
}

ModelPersonSegmenter::~ModelPersonSegmenter() = default;

QImage ModelPersonSegmenter::personMask(const QImage &picture)
{
    if (picture.isNull()) {
        return {};
    }
    Buffers &b = *m_buffers;
    const int height = b.network.inputShape()[0];
    const int width = b.network.inputShape()[1];
    const cv::Mat pixels = PictureMat::view(PictureMat::asRgb32(picture, b.converted));
    // Shrinking first leaves the colour conversion only the network's few pixels.
    cv::resize(pixels, b.small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::cvtColor(b.small, b.rgb, cv::COLOR_BGRA2RGB);
    cv::dnn::blobFromImage(b.rgb, b.blob, 1.0 / 255.0);
    try {
        b.network.run(b.blob, b.outputs);
    } catch (const std::exception &) { // OpenCV's errors, or a result of the wrong shape
        return {};
    }
    const cv::Mat probabilities(height, width, CV_32F, b.outputs.front().ptr<float>());
    // The caller may still hold the previous mask; writing then detaches it.
    cv::Mat target(height, width, CV_8UC1, b.mask.bits(), std::size_t(b.mask.bytesPerLine()));
    probabilities.convertTo(target, CV_8U, 255.0);
    return b.mask;
}
