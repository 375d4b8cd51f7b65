#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

// An avatar's photo: loaded from its address, scaled to fill the item with
// its aspect kept, and cut to a circle. Only https addresses, http to a
// loopback host, data:image addresses and compiled-in resources are loaded;
// anything else, like a failed load, leaves the item clear.
class AvatarPhoto : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    explicit AvatarPhoto(QQuickItem *parent = nullptr);
    ~AvatarPhoto() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    bool isLoaded() const { return !m_image.isNull(); }

    static bool isAllowed(const QUrl &address);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void loadedChanged();

private:
    void load();
    void setImage(const QImage &image);

    QUrl m_source;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
};
