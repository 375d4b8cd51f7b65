#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The picture of a background source ("custom" or a preset id) filling the
// item with its proportions kept, the overflow cut away. Draws nothing when
// the source has no picture, so what lies beneath shows. The custom picture
// is read from its file again whenever the source or the revision changes.
class BackgroundThumbnail : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    // Corners of the drawn picture.
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    // Thumbnails are kept no wider than this; the tiles are far smaller.
    static constexpr int kThumbnailWidth = 480;

    explicit BackgroundThumbnail(QQuickItem *parent = nullptr);

    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    int revision() const { return m_revision; }
    void setRevision(int revision);
    bool hasPicture() const { return !m_picture.isNull(); }
    double radius() const { return m_radius; }
    void setRadius(double radius);

    // The part of a picture of that size that fills the target's
    // proportions, centred.
    static QRectF fillingCrop(QSizeF picture, QSizeF target);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void revisionChanged();
    void pictureChanged();
    void radiusChanged();

private:
    void reload();

    QString m_source;
    int m_revision = 0;
    double m_radius = 0;
    QImage m_picture;
};
