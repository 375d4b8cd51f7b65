/*
 * Answers picture requests from a cache, or by fetching and then decoding on a pool thread.
 * request replies at once for a cached picture or a known absence; otherwise the caller joins the
 * waiters of its key, and the first of them starts fetch. fetch leads through decodeAway, or
 * straight on failure, to finish, which stores the picture and answers the waiters. A key put in
 * m_waiting has to reach finish, since later requests for it only join the list and start no fetch
 * of their own.
 */
#include "ui/kit/AvatarPictures.h"

#include <QBuffer>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

AvatarPictures::AvatarPictures(Clock now)
    : m_now(std::move(now))
{
}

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
    if (isKnownAbsent(address)) {
        done({});
        return;
    }
    auto waiting = m_waiting.find(key);
    const bool isFirst = waiting == m_waiting.end();
    if (isFirst) {
        waiting = m_waiting.insert(key, {});
    }
    waiting->append(Waiter {receiver, std::move(done)});
    if (isFirst) {
        // Comes after the append because without a network finish runs inside this call and takes
        // the list; the waiter must already be in it.
        fetch(network, address, pixels, key);
    }
}

void AvatarPictures::fetch(QNetworkAccessManager *network, const QUrl &address, QSize pixels, const QString &key)
{
    // Compiled-in pictures are read as they are; everything else comes over
    // the network (data: addresses included).
    if (address.scheme() == QLatin1String("qrc")) {
        QFile file(QLatin1Char(':') + address.path());
        decodeAway(file.open(QIODevice::ReadOnly) ? file.read(kLargestFileBytes) : QByteArray(), pixels, key, address);
        return;
    }
    // No absence is remembered here, so the next request that brings a network may fetch at once.
    if (!network) {
        finish(key, {});
        return;
    }
    QNetworkRequest request(address);
    // A redirect ends the reply with an error, so the picture comes only from the address asked
    // for.
    request.setMaximumRedirectsAllowed(0);
    QNetworkReply *reply = network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting makes the reply finish with an error, so an oversized file takes the ordinary
        // failure path below.
        if (received > kLargestFileBytes) {
            reply->abort();
        }
    });
    // Shared by both handlers. Without it, the deletion that follows a good reply would answer the
    // waiters with a null picture while the decode is still running.
    auto answered = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, pixels, key, answered] {
        *answered = true;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            rememberAbsent(address, status == 404 || status == 410);
            finish(key, {});
            return;
        }
        decodeAway(reply->readAll(), pixels, key, address);
    });
    // A view's engine that goes takes its network and the reply with it.
    connect(reply, &QObject::destroyed, this, [this, key, answered] {
        if (!*answered) {
            finish(key, {});
        }
    });
}

// A picture that does not read is as good as missing until its wait ends;
// one that reads is forgiven every failure before it.
void AvatarPictures::decodeAway(const QByteArray &bytes, QSize pixels, const QString &key, const QUrl &address)
{
    if (bytes.isEmpty()) {
        rememberAbsent(address, false);
        finish(key, {});
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, address] {
        watcher->deleteLater();
        const QImage picture = watcher->result();
        if (picture.isNull()) {
            rememberAbsent(address, false);
        } else {
            m_absent.remove(address);
        }
        finish(key, picture);
    });
    watcher->setFuture(QtConcurrent::run(&AvatarPictures::decode, bytes, pixels));
}

bool AvatarPictures::isKnownAbsent(const QUrl &address)
{
    // An absence whose wait is over stays in the hash with its failure count, so another failure
    // waits longer still.
    const auto absence = m_absent.constFind(address);
    return absence != m_absent.constEnd() && m_now() < absence->askAgainAt;
}

void AvatarPictures::rememberAbsent(const QUrl &address, bool isMissing)
{
    Absence &absence = m_absent[address];
    ++absence.failures;
    // Failure 1 waits 5 s, failure 2 waits 10 s, and failure 7 would wait 320 s but is held to
    // 300. Capping the shift at 16 keeps the product from overflowing.
    const auto backOff = kFirstRetry * (qint64(1) << std::min(absence.failures - 1, 16));
    absence.askAgainAt = m_now() + (isMissing ? kMissingFor : std::min<std::chrono::seconds>(backOff, kMissingFor));
}

void AvatarPictures::finish(const QString &key, const QImage &picture)
{
    if (!picture.isNull()) {
        // The cache owns the copy and counts its cost in KiB: a 64x64 picture at 4 bytes a pixel
        // costs 16. Tiny pictures still cost 1.
        m_pictures.insert(key, new QImage(picture), int(std::max<qint64>(picture.sizeInBytes() / 1024, 1)));
    }
    // take empties the key before any callback runs, so a callback may request the same picture
    // again without touching the list being walked.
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
    // The size is read ahead of the decode, so a picture that is too large is turned away before
    // its pixels take memory. The product is 64-bit so that it cannot overflow.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kLargestPixels
        || pixels.isEmpty()) {
        return {};
    }
    // Never larger than the picture itself.
    const QSize filled = size.scaled(pixels, Qt::KeepAspectRatioByExpanding);
    // For 100x100 pixels, a 1000x500 picture is decoded at 200x100, while a 50x50 one stays 50x50.
    reader.setScaledSize(filled.width() < size.width() ? filled : size);
    return reader.read();
}
