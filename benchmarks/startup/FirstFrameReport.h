#pragma once

// What both sides of the start-up benchmark tell it on standard output: a
// line "frame" as soon as the first frame is shown, and once the process has
// settled its resident and proportional memory ("rss KB", "pss KB") and
// whether OpenCV is mapped ("opencv 0|1"); then the program quits. Header
// only, so the bare window links nothing but Qt.
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace FirstFrameReport {

constexpr int kSettleMilliseconds = 1500;

// The value in kB of the first line of a /proc file that starts with key.
inline qint64 kilobytesIn(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

inline bool mapsOpenCv()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopencv");
}

inline void reportFirstFrameOf(QQuickWindow *window)
{
    auto reported = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, reported] {
        if (*reported) {
            return;
        }
        *reported = true;
        std::printf("frame\n");
        std::fflush(stdout);
        QTimer::singleShot(kSettleMilliseconds, window, [] {
            std::printf("rss %lld\n", kilobytesIn(QStringLiteral("/proc/self/status"), "VmRSS:"));
            std::printf("pss %lld\n", kilobytesIn(QStringLiteral("/proc/self/smaps_rollup"), "Pss:"));
            std::printf("opencv %d\n", mapsOpenCv() ? 1 : 0);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
}

} // namespace FirstFrameReport
