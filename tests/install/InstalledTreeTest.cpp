// The tree `cmake --install` makes of this build: the shape an update
// replaces whole (bin/plendix and the marker beside bin), libraries and
// modules found relative to the tree itself, and a program that starts from
// wherever the tree is moved.
#include "install/InstalledTree.h"
#include "support/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kBuildDir = QStringLiteral(PLENDIX_BUILD_DIR);
const QString kSourceDir = QStringLiteral(PLENDIX_SOURCE_DIR);

// The binaries of the tree: the program, its modules and its libraries.
QStringList binariesIn(const QString &root)
{
    QStringList binaries;
    for (const QString &folder : {QStringLiteral("bin"), QStringLiteral("lib")}) {
        QDirIterator files(root + QLatin1Char('/') + folder, QDir::Files);
        while (files.hasNext()) {
            binaries.append(files.next());
        }
    }
    binaries.sort();
    return binaries;
}

} // namespace

TEST_F(InstalledTree, HasTheShapeAnUpdateReplaces)
{
    const QDir root(s_root);
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("bin/plendix"))).isExecutable());
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral(".plendix-installation"))).isFile());
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList {QStringLiteral(".plendix-installation"), QStringLiteral("bin"), QStringLiteral("lib")}));
    // The modules beside the program: the one place it loads them from.
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("bin"))).entryList(QDir::Files, QDir::Name),
              (QStringList {QStringLiteral("libplendix_effects_engine.so"),
                            QStringLiteral("libplendix_livekit_engine.so"), QStringLiteral("plendix")}));
    for (const char *layer : {"foundation", "mediaroom", "devices", "workspace", "livekit", "effects_opencv"}) {
        EXPECT_TRUE(root.exists(QStringLiteral("lib/libplendix_%1.so").arg(QLatin1String(layer)))) << layer;
    }
}

TEST_F(InstalledTree, FindsItsLibrariesThroughItsOwnFolderOnly)
{
    const QStringList binaries = binariesIn(s_root);
    ASSERT_FALSE(binaries.isEmpty());
    for (const QString &binary : binaries) {
        SCOPED_TRACE(binary.toStdString());
        const Output dynamic = run(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), binary});
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.text.toStdString();
        for (const QByteArray &line : dynamic.text.split('\n')) {
            if (line.contains("(RUNPATH)") || line.contains("(RPATH)")) {
                const QByteArray paths = line.mid(line.indexOf('[') + 1).chopped(1);
                for (const QByteArray &path : paths.split(':')) {
                    EXPECT_TRUE(path.startsWith("$ORIGIN")) << line.toStdString();
                }
            }
        }
        const Output libraries = run(QStringLiteral("ldd"), {binary});
        EXPECT_FALSE(libraries.text.contains("not found")) << libraries.text.toStdString();
        EXPECT_FALSE(libraries.text.contains(kBuildDir.toUtf8())) << libraries.text.toStdString();
    }
}

// No binary names a folder of the build or the sources: nothing in the tree
// can lead the program back to where it was built. Builds with sanitizers or
// Qt's debugging checks record the name of every source they instrument, and
// of every place their checks report (file:line), which leads nowhere; those
// names are all they may hold.
TEST_F(InstalledTree, NamesNoFolderOfTheBuild)
{
    const QStringList folders {QRegularExpression::escape(kBuildDir), QRegularExpression::escape(kSourceDir)};
    const QRegularExpression named(QStringLiteral("(%1)[^\\s\"']*").arg(folders.join(QLatin1Char('|'))));
    const QRegularExpression sourceName(QStringLiteral("\\.(cpp|cxx|cc|c|h|hpp|moc)(:[0-9]+)?$"));
    for (const QString &binary : binariesIn(s_root)) {
        const Output strings = run(QStringLiteral("strings"), {QStringLiteral("-a"), binary});
        ASSERT_EQ(strings.exitCode, 0) << binary.toStdString();
        QRegularExpressionMatchIterator found = named.globalMatch(QString::fromUtf8(strings.text));
        while (found.hasNext()) {
            const QString path = found.next().captured();
            EXPECT_TRUE(PLENDIX_NAMES_ITS_SOURCES && sourceName.match(path).hasMatch())
                << binary.toStdString() << " names " << path.toStdString();
        }
    }
}

// Signed out, with a home of its own and no session bus (no keychain): the
// program shows its first screen from the moved tree, maps its layers from
// there, and none of a call's media stack or OpenCV.
TEST_F(InstalledTree, TheProgramStartsSignedOutFromWhereverTheTreeIs)
{
    const TempHome home;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(QStringLiteral("offscreen")));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForStarted());

    const QString log = home.path() + QStringLiteral("/.local/state/Plendix/plendix.log");
    ASSERT_TRUE(waitFor([&] { return fileText(log).contains(QStringLiteral("no stored refresh token")); }))
        << fileText(log).toStdString();
    const QString mapped = fileText(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    EXPECT_TRUE(mapped.contains(s_root + QStringLiteral("/lib/libplendix_foundation.so"))) << mapped.toStdString();
    EXPECT_FALSE(mapped.contains(kBuildDir)) << mapped.toStdString();
    for (const char *library : {"libgstwebrtc", "libnice", "libprotobuf", "libopencv"}) {
        EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library << " before a call or a camera";
    }

    expectCleanQuit(program);
}
