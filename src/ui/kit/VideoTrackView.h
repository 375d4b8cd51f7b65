#pragma once

#include "ui/kit/NewestFrameInbox.h"
#include "ui/kit/ShownSizeReport.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class MediaVideoTrack;

// The picture of one video track: a participant's camera or a shared screen.
// It takes its frames as every view of a track does (NewestFrameInbox): the
// newest wins, and a slow window skips frames instead of queueing them.
class VideoTrackView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // A MediaVideoTrack, as the participant list hands it out; anything else
    // shows nothing.
    Q_PROPERTY(QObject *track READ track WRITE setTrack NOTIFY trackChanged)
    // Fill: cover the item, cutting the overhang; otherwise fit inside it.
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(bool mirrored READ isMirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)

public:
    explicit VideoTrackView(QQuickItem *parent = nullptr);

    QObject *track() const;
    void setTrack(QObject *track);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    bool hasFrame() const { return !m_frame.isNull(); }

    // Where a frame of that size lands in an item of that size, and which part
    // of the frame shows there.
    struct Placement
    {
        QRectF target;
        QRectF source;
        bool operator==(const Placement &) const = default;
    };
    static Placement place(QSizeF frame, QSizeF item, bool fill);

signals:
    void trackChanged();
    void fillChanged();
    void mirroredChanged();
    void hasFrameChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void showFrame(const QImage &frame);

    QPointer<MediaVideoTrack> m_track;
    QImage m_frame;
    bool m_frameIsNew = false;
    bool m_fill = true;
    bool m_mirrored = false;
    ShownSizeReport m_shown {this};
    NewestFrameInbox m_frames {this, [this](const QImage &frame) { showFrame(frame); }};
};
