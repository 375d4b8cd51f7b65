#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// An avatar's photo: loaded from its address through the shared avatar
// pictures at the size the item is shown at, filled with its aspect kept,
// and cut to a circle. Only https addresses, http to a loopback host,
// data:image addresses and compiled-in resources are loaded; anything else,
// like a failed load, leaves the item clear.
class AvatarPhoto : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    // The picture held, in pixels.
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY loadedChanged)

public:
    explicit AvatarPhoto(QQuickItem *parent = nullptr);
    ~AvatarPhoto() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    bool isLoaded() const { return !m_image.isNull(); }
    QSize pictureSize() const { return m_image.size(); }

    static bool isAllowed(const QUrl &address);

    void paint(QPainter *painter) override;

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

signals:
    void sourceChanged();
    void loadedChanged();

private:
    QSize shownPixels() const;
    void load();
    void setImage(const QImage &image);

    QUrl m_source;
    QImage m_image;
    // What the picture held or asked for was loaded for: a later answer for
    // another address or size is dropped.
    QUrl m_loadedSource;
    QSize m_loadedPixels;
};
