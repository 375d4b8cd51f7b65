#include "ui/kit/AvatarPictures.h"

#include <QBuffer>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

AvatarPictures &AvatarPictures::shared()
{
    static AvatarPictures pictures;
    return pictures;
}

QString AvatarPictures::keyOf(const QUrl &address, QSize pixels)
{
    return QStringLiteral("%1x%2 %3").arg(pixels.width()).arg(pixels.height()).arg(address.toString());
}

void AvatarPictures::request(QNetworkAccessManager *network, const QUrl &address, QSize pixels, QObject *receiver,
                             Done done)
{
    const QString key = keyOf(address, pixels);
    if (const QImage *cached = m_pictures.object(key)) {
        done(*cached);
        return;
    }
    auto waiting = m_waiting.find(key);
    const bool isFirst = waiting == m_waiting.end();
    if (isFirst) {
        waiting = m_waiting.insert(key, {});
    }
    waiting->append(Waiter {receiver, std::move(done)});
    if (isFirst) {
        fetch(network, address, pixels, key);
    }
}

void AvatarPictures::fetch(QNetworkAccessManager *network, const QUrl &address, QSize pixels, const QString &key)
{
    // Compiled-in pictures are read as they are; everything else comes over
    // the network (data: addresses included).
    if (address.scheme() == QLatin1String("qrc")) {
        QFile file(QLatin1Char(':') + address.path());
        decodeAway(file.open(QIODevice::ReadOnly) ? file.read(kLargestFileBytes) : QByteArray(), pixels, key);
        return;
    }
    if (!network) {
        finish(key, {});
        return;
    }
    QNetworkRequest request(address);
    request.setMaximumRedirectsAllowed(0);
    QNetworkReply *reply = network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kLargestFileBytes) {
            reply->abort();
        }
    });
    auto answered = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::finished, this, [this, reply, pixels, key, answered] {
        *answered = true;
        reply->deleteLater();
        decodeAway(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray(), pixels, key);
    });
    // A view's engine that goes takes its network and the reply with it.
    connect(reply, &QObject::destroyed, this, [this, key, answered] {
        if (!*answered) {
            finish(key, {});
        }
    });
}

void AvatarPictures::decodeAway(const QByteArray &bytes, QSize pixels, const QString &key)
{
    if (bytes.isEmpty()) {
        finish(key, {});
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        finish(key, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&AvatarPictures::decode, bytes, pixels));
}

void AvatarPictures::finish(const QString &key, const QImage &picture)
{
    if (!picture.isNull()) {
        m_pictures.insert(key, new QImage(picture), int(std::max<qint64>(picture.sizeInBytes() / 1024, 1)));
    }
    for (const Waiter &waiter : m_waiting.take(key)) {
        if (waiter.receiver) {
            waiter.done(picture);
        }
    }
}

QImage AvatarPictures::decode(const QByteArray &bytes, QSize pixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kLargestPixels
        || pixels.isEmpty()) {
        return {};
    }
    // Never larger than the picture itself.
    const QSize filled = size.scaled(pixels, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(filled.width() < size.width() ? filled : size);
    return reader.read();
}
