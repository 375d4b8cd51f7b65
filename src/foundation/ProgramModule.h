#pragma once

#include <QFunctionPointer>
#include <QString>

// One entry of a module of our own that the program loads when first needed.
// A module found is never unloaded: what it makes may run until the program
// ends.
//
// A module is loaded from one place only: beside the program (an installed
// tree: bin/plendix and its modules), or, for a program that runs from a
// build tree and has none beside it, from the build tree's modules folder.
// The build tree is the nearest folder above the program that holds CMake's
// cache, if both the folder and the cache itself (not what a link leads to)
// belong to the program's owner; no path is compiled in, so an installed
// program never looks where it was built.
struct ProgramModule
{
    // The entry, or null with what went wrong for the log.
    QFunctionPointer entry = nullptr;
    QString failure;

    // Where the module file of this name is looked for by the program at
    // programPath (the running program by default).
    static QString placeOf(const QString &fileName, const QString &programPath = {});
    // The entry of the module at path, whose "<entryName>Version" entry must
    // return version (the loading side's build of the program).
    static ProgramModule entryIn(const QString &path, const char *entryName, const char *version);
    // The entry of the module of this file name, from its one place.
    static ProgramModule load(const QString &fileName, const char *entryName, const char *version);
};

// The version entry every module carries beside its entry, and the suffix of
// its name.
using ProgramModuleVersion = const char *(*)();
inline constexpr const char *kProgramModuleVersionSuffix = "Version";
