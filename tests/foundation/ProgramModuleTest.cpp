/*
 * Checks where ProgramModule looks for a module's file and what it reports when loading one fails.
 * The first two tests build small file trees in temporary folders and ask placeOf for a path,
 * without loading anything; a build tree is recognised by its CMakeCache.txt, and who owns it
 * matters. The last test calls entryIn on paths that cannot be loaded and reads the failure text.
 */
#include "foundation/ProgramModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("libplendix_some_engine.so");

// Creates missing parent folders first, so callers can name deep paths directly. An ASSERT that
// fails here marks the test failed but returns only from this helper; the caller goes on.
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
        // Relative to the temporary root, like files and program. It is the path placeOf must
        // answer, whether or not a file exists there.
        QString place;
    };
    // The last two cases expect paths with no file behind them. For build/fuzz/tools/tool the
    // nearest CMakeCache.txt is in build/fuzz, so the answer is in build/fuzz/modules, though only
    // build/modules holds the module. With no build tree above the program, the answer falls back
    // to the program's own folder, and the module in lib is ignored.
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
        // An empty file is enough: placeOf is given the program's path and the program is never
        // run.
        makeFile(folder.filePath(test.program));
        EXPECT_EQ(ProgramModule::placeOf(kModule, folder.filePath(test.program)), folder.filePath(test.place));
    }
}

// Whoever owns the build tree's folder, or its cache, could put modules in
// it: a tree that is not wholly the program's owner's is no build tree of the
// program, also when its cache is a link to a file of the owner's.
TEST(ProgramModuleTest, ABuildTreeOfAnotherUserIsNotLookedIn)
{
    // Any id other than the effective user's will do; no account needs to exist for it.
    const uid_t stranger = ::geteuid() + 4242;
    struct Case
    {
        const char *what;
        std::function<bool(const QDir &build)> make; // false: the test cannot do it here
        bool isLookedIn;
    };
    const auto cacheFile = [](const QDir &build) {
        makeFile(build.filePath(QStringLiteral("CMakeCache.txt")));
        return true;
    };
    const auto cacheLink = [](const QDir &build) {
        makeFile(build.filePath(QStringLiteral("own-file")));
        return QFile::link(build.filePath(QStringLiteral("own-file")),
                           build.filePath(QStringLiteral("CMakeCache.txt")));
    };
    // lchown changes a link itself and not the file it points to, which the case of another user's
    // link depends on. A group of -1 leaves the group alone. Giving files away needs privileges,
    // so an ordinary user gets false here.
    const auto givenAway = [stranger](const QString &path) {
        return ::lchown(QFile::encodeName(path).constData(), stranger, gid_t(-1)) == 0;
    };
    const Case cases[] = {
        {"the owner's", cacheFile, true},
        {"a link of the owner's to the owner's file", cacheLink, true},
        {"a cache of another user's",
         [&](const QDir &build) { return cacheFile(build) && givenAway(build.filePath("CMakeCache.txt")); }, false},
        {"a link of another user's to the owner's file",
         [&](const QDir &build) { return cacheLink(build) && givenAway(build.filePath("CMakeCache.txt")); }, false},
        {"a folder of another user's", [&](const QDir &build) { return cacheFile(build) && givenAway(build.path()); },
         false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir root;
        const QDir build(QDir(root.path()).filePath(QStringLiteral("build")));
        const QString program = build.filePath(QStringLiteral("tests/some_tests"));
        makeFile(program);
        // The module is in the build tree in every case, so only the ownership set up by make
        // decides whether it is found.
        makeFile(build.filePath("modules/" + kModule));
        // The skip leaves the whole test, not just this case. Without the privilege, the first two
        // cases have already been checked by then, and the remaining ones, which all give
        // something away, do not run.
        if (!test.make(build)) {
            GTEST_SKIP() << "files cannot be given to another user here (tests run as root in CI)";
        }
        // A tree that is refused leaves the place beside the program,
        // build/tests/libplendix_some_engine.so, although no file is there.
        const QString expected = test.isLookedIn ? build.filePath("modules/" + kModule)
                                                 : QFileInfo(program).absoluteDir().filePath(kModule);
        EXPECT_EQ(ProgramModule::placeOf(kModule, program), expected);
    }
}

TEST(ProgramModuleTest, AModuleThatCannotBeLoadedIsReportedWithItsFileAndWhy)
{
    QTemporaryDir folder;
    // The Arabic and Chinese name must come through unharmed in the failure text, which is
    // compared with the path below.
    const QString notALibrary = folder.filePath(QStringLiteral("مكتبة 模块.so"));
    makeFile(notALibrary, QByteArrayLiteral("not a library\n"));
    struct Case
    {
        const char *what;
        QString path;
        QString why;
    };
    // The reasons are the dynamic loader's own words. The 14 bytes written above are fewer than an
    // ELF header, so it stops at "file too short" before judging the contents.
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
