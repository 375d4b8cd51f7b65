#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <QtGlobal>

// What this process holds of the system at one moment, read from /proc: a
// test compares two readings to see what was left behind.
struct ProcessFootprint
{
    int threads = 0;
    int descriptors = 0;
    // Bytes of heap in use: the sanitizer's count in a sanitized build, which
    // leaves out what it holds back from reuse; the C library's otherwise.
    qint64 heapBytes = 0;

    static ProcessFootprint now();
    // The heap alone, for a watch that reads it many times a second.
    static qint64 heapBytesNow();
};

// One internet socket this process has open, with its addresses as the
// kernel lists them (an unconnected socket has a null remote address).
struct OpenSocket
{
    QString protocol; // "udp", "udp6", "tcp", "tcp6"
    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;

    // Bound or connected to anything but this computer's loopback; a socket
    // not yet bound to anything is not.
    bool reachesBeyondLoopback() const;
    QString description() const;
};

QList<OpenSocket> openInternetSockets();
