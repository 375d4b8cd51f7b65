#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

// One entry of a module of our own that the program loads when first needed.
// A module found is never unloaded: what it makes may run until the program
// ends.
struct ProgramModule
{
    // The entry, or null with what went wrong for the log.
    QFunctionPointer entry = nullptr;
    QString failure;

    // Beside the program when it is installed, where the build left it
    // otherwise (the tests, the try-out, the benchmarks).
    static QStringList placesOf(const QString &builtPath);
    // The entry of the first of these files that exists and loads.
    static ProgramModule entryIn(const QStringList &paths, const char *entryName);
};
