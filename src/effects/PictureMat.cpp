/*
 * Lets OpenCV work directly on QImage pixels. The matrices own nothing, so the picture must
 * outlive them and keep its buffer.
 */
#include "effects/PictureMat.h"

const QImage &PictureMat::asRgb32(const QImage &picture, QImage &storage)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return picture;
    default: storage = picture.convertToFormat(QImage::Format_RGB32); return storage;
    }
}

cv::Mat PictureMat::view(const QImage &picture)
{
    return cv::Mat(picture.height(), picture.width(), CV_8UC4, const_cast<uchar *>(picture.constBits()),
                   std::size_t(picture.bytesPerLine()));
}

cv::Mat PictureMat::view(QImage &picture)
{
    // bits() detaches a picture that shares its pixels, so writing here leaves other copies alone.
    return cv::Mat(picture.height(), picture.width(), CV_8UC4, picture.bits(), std::size_t(picture.bytesPerLine()));
}
