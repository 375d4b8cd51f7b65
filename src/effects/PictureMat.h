#pragma once

#include <QImage>

#include <opencv2/core/mat.hpp>

namespace PictureMat {

// The picture as 32-bit pixels (B, G, R, A in memory), converted into
// `storage` only when it is in another format.
const QImage &asRgb32(const QImage &picture, QImage &storage);

// A matrix over the pixels of a 32-bit picture, without copying.
cv::Mat view(const QImage &picture);
cv::Mat view(QImage &picture);

} // namespace PictureMat
