#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// The cores a call benchmark measures on, and the others, where its media
// server double runs so that its forwarding neither counts nor competes.
struct CoreSplit
{
    QList<int> measured;
    QList<int> others;
    // Empty when the split holds; else why it could not be made.
    QString compromise;

    // The first two of the cores this process may use are measured, the rest
    // are the others'. With fewer than three the double shares the measured
    // cores, and the compromise says so.
    static CoreSplit ofThisProcess();
};

// The cores this process may run on.
QList<int> allowedCores();
// Pins the calling thread (and so every thread it starts later).
bool pinThisThread(const QList<int> &cores);
// Pins every thread of a running process; threads it starts later follow
// the thread that starts them.
bool pinProcess(pid_t pid, const QList<int> &cores);
QString describeCores(const QList<int> &cores);
