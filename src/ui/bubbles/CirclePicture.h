#pragma once

#include "ui/kit/NewestFrameInbox.h"
#include "ui/kit/ShownSizeReport.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class MediaVideoTrack;

// A picture cut to the circle the item encloses, scaled to fill it with its
// aspect kept: a still image, or the newest frame of a video track (a
// participant's camera in a bubble), optionally mirrored and darkened from
// the bottom up to shadeHeight so that controls over its lower edge stay
// readable. Painted rather than clipped, so the circle holds on every scene
// graph backend, the software one included.
class CirclePicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A QImage, in a variant as views hand it along.
    Q_PROPERTY(QVariant image READ imageVariant WRITE setImageVariant NOTIFY imageChanged)
    // A MediaVideoTrack; while one is set its frames replace the image.
    Q_PROPERTY(QObject *track READ track WRITE setTrack NOTIFY trackChanged)
    Q_PROPERTY(bool mirrored READ isMirrored WRITE setMirrored NOTIFY mirroredChanged)
    // Fills the circle, cropping the picture; off, the whole picture is
    // fitted inside it (a shared screen).
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(double shadeHeight READ shadeHeight WRITE setShadeHeight NOTIFY shadeHeightChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY imageChanged)

public:
    explicit CirclePicture(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QVariant imageVariant() const { return m_image; }
    void setImageVariant(const QVariant &image) { setImage(image.value<QImage>()); }
    QObject *track() const;
    void setTrack(QObject *track);
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    double shadeHeight() const { return m_shadeHeight; }
    void setShadeHeight(double height);
    bool hasPicture() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void imageChanged();
    void trackChanged();
    void mirroredChanged();
    void fillChanged();
    void shadeHeightChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QImage m_image;
    QPointer<MediaVideoTrack> m_track;
    bool m_mirrored = false;
    bool m_fill = true;
    double m_shadeHeight = 0;
    NewestFrameInbox m_frames {this, [this](const QImage &frame) { setImage(frame); }};
    ShownSizeReport m_shown {this};
};
