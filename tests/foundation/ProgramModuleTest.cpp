#include "foundation/ProgramModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kModule = QStringLiteral("libplendix_some_engine.so");

void makeFile(const QString &path, const QByteArray &contents = {})
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

// A module is taken from the first place that holds it, and from that one
// only: beside the program, then the modules folder of the build tree the
// program runs from. Nothing else is looked at.
TEST(ProgramModuleTest, TakesTheModuleFromTheFirstPlaceThatHoldsIt)
{
    struct Case
    {
        const char *what;
        QStringList files;
        QString program;
        QString place;
    };
    const Case cases[] = {
        {"installed", {"opt/Plendix 🎧/bin/" + kModule}, "opt/Plendix 🎧/bin/plendix", "opt/Plendix 🎧/bin/" + kModule},
        {"from the build tree",
         {"build/CMakeCache.txt", "build/modules/" + kModule},
         "build/tests/platform/media_engine_tests",
         "build/modules/" + kModule},
        {"a build tree's program with the module beside it",
         {"build/CMakeCache.txt", "build/modules/" + kModule, "build/src/shell/" + kModule},
         "build/src/shell/plendix",
         "build/src/shell/" + kModule},
        {"the nearest build tree above the program",
         {"build/CMakeCache.txt", "build/modules/" + kModule, "build/fuzz/CMakeCache.txt"},
         "build/fuzz/tools/tool",
         "build/fuzz/modules/" + kModule},
        {"installed without the module",
         {"opt/plendix/lib/" + kModule},
         "opt/plendix/bin/plendix",
         "opt/plendix/bin/" + kModule},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir root;
        const QDir folder(root.path());
        for (const QString &file : test.files) {
            makeFile(folder.filePath(file));
        }
        makeFile(folder.filePath(test.program));
        EXPECT_EQ(ProgramModule::placeOf(kModule, folder.filePath(test.program)), folder.filePath(test.place));
    }
}

TEST(ProgramModuleTest, AModuleThatCannotBeLoadedIsReportedWithItsFileAndWhy)
{
    QTemporaryDir folder;
    const QString notALibrary = folder.filePath(QStringLiteral("مكتبة 模块.so"));
    makeFile(notALibrary, QByteArrayLiteral("not a library\n"));
    struct Case
    {
        const char *what;
        QString path;
        QString why;
    };
    const Case cases[] = {
        {"missing", folder.filePath(kModule), QStringLiteral("not found")},
        {"not a library", notALibrary, QStringLiteral("file too short")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const ProgramModule module = ProgramModule::entryIn(test.path, "plendixSomeEngine", "1.0");
        EXPECT_EQ(module.entry, nullptr);
        EXPECT_TRUE(module.failure.startsWith(test.path + QStringLiteral(": "))) << module.failure.toStdString();
        EXPECT_TRUE(module.failure.contains(test.why)) << module.failure.toStdString();
    }
}
