/*
 * Draws the newest frame of a track as one textured scene graph node. setTrack() points the frame
 * inbox and the size report at the same track; frames come back through showFrame(), which stores
 * the image and schedules a repaint, and updatePaintNode() later makes the texture from it.
 */
#include "ui/kit/VideoTrackView.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

VideoTrackView::VideoTrackView(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag Qt Quick does not call updatePaintNode().
    setFlag(ItemHasContents);
}

QObject *VideoTrackView::track() const
{
    return m_track.data();
}

void VideoTrackView::setTrack(QObject *track)
{
    auto *videoTrack = qobject_cast<MediaVideoTrack *>(track);
    if (videoTrack == m_track) {
        return;
    }
    m_track = videoTrack;
    m_frames.follow(m_track);
    m_shown.follow(m_track);
    // Clears the previous track's picture, which would otherwise stay up until a new frame
    // arrives.
    showFrame({});
    emit trackChanged();
}

void VideoTrackView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    m_shown.update();
}

void VideoTrackView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        m_shown.update();
    }
}

void VideoTrackView::setFill(bool fill)
{
    if (fill != m_fill) {
        m_fill = fill;
        update();
        emit fillChanged();
    }
}

void VideoTrackView::setMirrored(bool mirrored)
{
    if (mirrored != m_mirrored) {
        m_mirrored = mirrored;
        update();
        emit mirroredChanged();
    }
}

void VideoTrackView::showFrame(const QImage &frame)
{
    const bool hadFrame = hasFrame();
    m_frame = frame;
    m_frameIsNew = true;
    update();
    if (hadFrame != hasFrame()) {
        emit hasFrameChanged();
    }
}

VideoTrackView::Placement VideoTrackView::place(QSizeF frame, QSizeF item, bool fill)
{
    if (frame.isEmpty() || item.isEmpty()) {
        return {};
    }
    const QSizeF scaled = frame.scaled(item, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    if (!fill) {
        // Centres the whole frame: 1280 × 720 in an item of 400 × 400 becomes 400 × 225, placed
        // 87.5 from the top.
        const QPointF offset((item.width() - scaled.width()) / 2, (item.height() - scaled.height()) / 2);
        return {QRectF(offset, scaled), QRectF(QPointF(), frame)};
    }
    // The overhang is cut from the frame, not drawn outside the item.
    const qreal scale = scaled.width() / frame.width();
    // Converts the item back into frame pixels: 1280 × 720 over 400 × 400 has a scale of 0.556, so
    // 720 × 720 of the frame shows, starting at x 280.
    const QSizeF visible(item.width() / scale, item.height() / scale);
    const QPointF origin((frame.width() - visible.width()) / 2, (frame.height() - visible.height()) / 2);
    return {QRectF(QPointF(), item), QRectF(origin, visible)};
}

// With a threaded render loop this runs on the render thread while the GUI thread is blocked, so
// m_frame and m_frameIsNew need no lock.
QSGNode *VideoTrackView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (m_frame.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even if the current frame was already uploaded to an
        // earlier node.
        m_frameIsNew = true;
    }
    // A repaint for a new size, fill or mirroring keeps the texture and only places it again.
    if (m_frameIsNew) {
        node->setTexture(window()->createTextureFromImage(m_frame));
        m_frameIsNew = false;
    }
    const Placement placement = place(m_frame.size(), size(), m_fill);
    node->setRect(placement.target);
    node->setSourceRect(placement.source);
    node->setTextureCoordinatesTransform(m_mirrored ? QSGImageNode::MirrorHorizontally : QSGImageNode::NoTransform);
    return node;
}
