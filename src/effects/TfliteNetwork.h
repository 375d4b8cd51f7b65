#pragma once

#include "effects/TfliteModel.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn/dnn.hpp>

#include <string>
#include <vector>

// An OpenCV network equivalent to a TensorFlow Lite graph, built layer by
// layer from the model (OpenCV cannot read the format itself). Half-precision
// weights behind dequantize operators are folded into float constants at
// load. Pictures go in as NCHW blobs; results come out in the model's own
// layout (NHWC for pictures).
class TfliteNetwork
{
public:
    // Throws ModelFormatError for a model it cannot build, naming the cause.
    explicit TfliteNetwork(const TfliteModel &model);

    // The input's height, width and channels.
    const std::vector<int> &inputShape() const { return m_inputShape; }
    const std::vector<std::vector<int>> &outputShapes() const { return m_outputShapes; }

    // Not reentrant: one caller at a time.
    void run(const cv::Mat &inputBlob, std::vector<cv::Mat> &outputs);

private:
    cv::dnn::Net m_net;
    std::vector<int> m_inputShape;
    std::vector<std::vector<int>> m_outputShapes;
    std::vector<cv::String> m_outputNames;
};
