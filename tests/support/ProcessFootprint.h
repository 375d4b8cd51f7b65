#pragma once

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
};
