#pragma once

#include <QImage>

#include <memory>

// Puts a backdrop behind the person: the camera picture blurred, or a
// picture scaled to fill the frame, blended through the person mask. Keeps
// its buffers from frame to frame; one frame thread uses it.
class BackgroundCompositor
{
public:
    BackgroundCompositor();
    ~BackgroundCompositor();

    // One 128th of the width, at least 4 pixels.
    static double blurRadius(int width);

    // `picture` and `target` are 32-bit pictures of one size; `mask` any
    // one-channel mask, stretched over the picture. The target is
    // reallocated only when its size or format differs.
    void blurred(const QImage &picture, const QImage &mask, QImage &target);
    void replaced(const QImage &picture, const QImage &backdrop, const QImage &mask, QImage &target);

    // The backdrop scaled by the larger of the two ratios (aspect fill),
    // centred and cropped to `size`, as a 32-bit picture.
    static QImage filled(const QImage &backdrop, QSize size);

private:
    void blend(const QImage &picture, const QImage &mask, QImage &target);

    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};
