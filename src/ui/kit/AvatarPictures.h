#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

// Every avatar's picture, fetched once per address and size and decoded off
// the main thread straight to the size it is shown at. A picture larger than
// kLargestPixels is never decoded: a small file can unpack to hundreds of
// megabytes. Decoded pictures are kept up to kCacheBytes for every view that
// shows the same person. An address that gave no picture is not asked again
// for a while: one the service says is not there (404, 410) for
// kMissingFor, one that failed otherwise after a wait that doubles with each
// failure from kFirstRetry up to kMissingFor. Main thread only.
class AvatarPictures : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QImage &picture)>;

    static constexpr qint64 kLargestPixels = qint64(4096) * 4096;
    static constexpr qint64 kLargestFileBytes = 8 * 1024 * 1024;
    static constexpr qint64 kCacheBytes = 32 * 1024 * 1024;
    static constexpr std::chrono::seconds kMissingFor {300};
    static constexpr std::chrono::seconds kFirstRetry {5};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit AvatarPictures(Clock now = std::chrono::steady_clock::now);

    static AvatarPictures &shared();

    // done gets the picture at pixels, filled with its aspect kept, or a
    // null image when it cannot be had; never after receiver is gone.
    // Requests of one address and size share one fetch and one decode.
    void request(QNetworkAccessManager *network, const QUrl &address, QSize pixels, QObject *receiver, Done done);

    // The picture in bytes, decoded at the size that fills pixels; null
    // when it is unreadable or larger than kLargestPixels. Any thread.
    static QImage decode(const QByteArray &bytes, QSize pixels);

private:
    struct Waiter
    {
        QPointer<QObject> receiver;
        Done done;
    };

    struct Absence
    {
        std::chrono::steady_clock::time_point askAgainAt;
        int failures = 0;
    };

    static QString keyOf(const QUrl &address, QSize pixels);
    bool isKnownAbsent(const QUrl &address);
    void rememberAbsent(const QUrl &address, bool isMissing);
    void fetch(QNetworkAccessManager *network, const QUrl &address, QSize pixels, const QString &key);
    void decodeAway(const QByteArray &bytes, QSize pixels, const QString &key, const QUrl &address);
    void finish(const QString &key, const QImage &picture);

    QCache<QString, QImage> m_pictures {int(kCacheBytes / 1024)};
    QHash<QString, QList<Waiter>> m_waiting;
    Clock m_now;
    QHash<QUrl, Absence> m_absent;
};
