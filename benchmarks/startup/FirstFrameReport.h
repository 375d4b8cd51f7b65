#pragma once

// What both sides of the start-up benchmark tell it on standard output: a
// line "frame" as soon as the first frame is shown, and once the process has
// settled its resident and proportional memory ("rss KB", "pss KB"), how
// many shared libraries it maps ("libraries N") and whether OpenCV or the
// call's media stack is among them ("opencv 0|1", "callmedia 0|1"); then the
// program quits. Header only, so the bare window links nothing but Qt.
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QSet>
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

struct Mapped
{
    int libraries = 0;
    bool openCv = false;
    // GStreamer's WebRTC stack or protobuf, which only a call needs.
    bool callMedia = false;
};

inline Mapped mapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {};
    }
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArray path = line.mid(line.indexOf('/'));
        if (line.contains('/') && path.contains(".so")) {
            libraries.insert(path);
        }
    }
    Mapped found {.libraries = int(libraries.size())};
    for (const QByteArray &library : std::as_const(libraries)) {
        found.openCv = found.openCv || library.contains("libopencv");
        found.callMedia = found.callMedia || library.contains("libgstwebrtc") || library.contains("libprotobuf");
    }
    return found;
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
            const Mapped libraries = mapped();
            std::printf("libraries %d\n", libraries.libraries);
            std::printf("opencv %d\n", libraries.openCv ? 1 : 0);
            std::printf("callmedia %d\n", libraries.callMedia ? 1 : 0);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
}

} // namespace FirstFrameReport
