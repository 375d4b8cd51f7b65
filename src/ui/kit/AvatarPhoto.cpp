#include "ui/kit/AvatarPhoto.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

namespace {

// Photos are small; a larger body is refused rather than held in memory.
constexpr qint64 maximumPhotoBytes = 8 * 1024 * 1024;

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

AvatarPhoto::AvatarPhoto(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

AvatarPhoto::~AvatarPhoto()
{
    if (m_reply) {
        m_reply->abort();
    }
}

bool AvatarPhoto::isAllowed(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("qrc")) {
        return address.isValid();
    }
    if (scheme == QLatin1String("http")) {
        return isLoopback(address.host());
    }
    return scheme == QLatin1String("data") && address.path().startsWith(QLatin1String("image/"));
}

void AvatarPhoto::setSource(const QUrl &source)
{
    if (m_source == source) {
        return;
    }
    m_source = source;
    emit sourceChanged();
    load();
}

void AvatarPhoto::load()
{
    if (m_reply) {
        m_reply->abort();
    }
    setImage({});
    if (m_source.isEmpty() || !isAllowed(m_source)) {
        return;
    }
    if (m_source.scheme() == QLatin1String("qrc")) {
        setImage(QImage(QLatin1Char(':') + m_source.path()));
        return;
    }
    QQmlEngine *engine = qmlEngine(this);
    QNetworkAccessManager *network = engine ? engine->networkAccessManager() : nullptr;
    if (!network) {
        return;
    }
    QNetworkRequest request(m_source);
    request.setMaximumRedirectsAllowed(0);
    QNetworkReply *reply = network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumPhotoBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reply || reply->error() != QNetworkReply::NoError) {
            return;
        }
        setImage(QImage::fromData(reply->readAll()));
    });
}

void AvatarPhoto::setImage(const QImage &image)
{
    const bool wasLoaded = isLoaded();
    m_image = image;
    if (wasLoaded != isLoaded()) {
        emit loadedChanged();
    }
    update();
}

void AvatarPhoto::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QSizeF filled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                        filled.height());
    QPainterPath circle;
    circle.addEllipse(boundingRect());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(target, m_image);
}
