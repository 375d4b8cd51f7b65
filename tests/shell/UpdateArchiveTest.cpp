/*
 * Builds small tar archives in memory and checks what UpdateArchive::unpack makes of them in a
 * temporary folder. On success it returns nothing and the files are there; on a refusal it returns
 * the reason as text. The tests cover entries that would reach outside the target, kinds of entry
 * an installation has no use for, limits on size and count, and the cleaning up after a refusal.
 * The target must be missing or empty beforehand, so tests that unpack more than once clear it in
 * between.
 */
#include "shell/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace {

// A tar archive written header by header, so that it can hold what no
// honest release does: device nodes, set-user-id programs, links out.
class TarWriter
{
public:
    // Tar stores content in blocks of 512 bytes, so the rest of the last block is filled with
    // zeros. The 7 bytes of "program" get 505 more; content of exactly 512 bytes gets none, which
    // is what the outer remainder is for.
    TarWriter &file(const QByteArray &name, const QByteArray &content, int mode = 0644)
    {
        header(name, '0', content.size(), mode);
        m_bytes += content;
        m_bytes += QByteArray((512 - content.size() % 512) % 512, '\0');
        return *this;
    }
    TarWriter &folder(const QByteArray &name) { return header(name, '5', 0, 0755); }
    TarWriter &symlink(const QByteArray &name, const QByteArray &target) { return header(name, '2', 0, 0777, target); }
    TarWriter &hardlink(const QByteArray &name, const QByteArray &target) { return header(name, '1', 0, 0644, target); }
    TarWriter &device(const QByteArray &name) { return header(name, '3', 0, 0666); }
    TarWriter &pipe(const QByteArray &name) { return header(name, '6', 0, 0644); }

    // Two blocks of zeros mark the end of a tar archive.
    QByteArray bytes() const { return m_bytes + QByteArray(1024, '\0'); }

private:
    // Writes one 512-byte header with each field at its fixed offset in the ustar layout. Names
    // and link targets are cut at 100 bytes, the width of their fields, so that a long one cannot
    // run over what follows.
    TarWriter &header(const QByteArray &name, char type, qint64 size, int mode, const QByteArray &link = {})
    {
        QByteArray block(512, '\0');
        const auto put = [&block](int offset, const QByteArray &value) {
            std::memcpy(block.data() + offset, value.constData(), size_t(value.size()));
        };
        // Numbers are octal text, padded with zeros to one less than the field's width; the zero
        // already in the block ends them. Mode 0755 in a field of 8 becomes "0000755".
        const auto octal
            = [](qint64 value, int width) { return QByteArray::number(value, 8).rightJustified(width - 1, '0'); };
        put(0, name.left(100));
        put(100, octal(mode, 8));
        put(108, octal(0, 8));
        put(116, octal(0, 8));
        put(124, octal(size, 12));
        put(136, octal(0, 12));
        block[156] = type;
        put(157, link.left(100));
        // The literal is in two parts because "\000" in one piece would be read as a single octal
        // escape. The length is given since the text contains a zero byte, at which it would
        // otherwise stop.
        put(257,
            QByteArray("ustar\0"
                       "00",
                       8));
        // The checksum covers the whole header, with its own field counted as eight spaces, so the
        // spaces must be in place before the sum is taken.
        put(148, QByteArray(8, ' '));
        int sum = 0;
        for (const char byte : std::as_const(block)) {
            // Where char is signed, bytes from 0x80 up would be added as negative numbers and
            // spoil the sum.
            sum += static_cast<unsigned char>(byte);
        }
        // Six digits and a zero byte fill seven of the eight places; the last keeps its space, as
        // is usual for this field.
        put(148, octal(sum, 7) + '\0');
        m_bytes += block;
        return *this;
    }

    QByteArray m_bytes;
};

// Lists hidden and system entries as well, so that a stray file, pipe or dangling link is not
// overlooked. Links are listed but not followed. The walk has no fixed order, hence the sorting; a
// folder that does not exist gives an empty list.
QStringList everythingIn(const QString &folder)
{
    QStringList found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        found.append(QDir(folder).relativeFilePath(walk.next()));
    }
    found.sort();
    return found;
}

class UpdateArchiveTest : public ::testing::Test
{
protected:
    // The fixture does not create this folder: unpacking has to. It lies next to outside(), so
    // "../outside" seen from here leads there.
    QString staging() const { return folder.filePath("staging"); }
    QString outside() const { return folder.filePath("outside"); }

    QTemporaryDir folder;
};

TEST_F(UpdateArchiveTest, UnpacksFoldersFilesAndLinksThatStayInside)
{
    // A mix of what must be accepted: names with and without a leading "./", a hidden file, a link
    // within its own folder, and files in "lib", which has no folder entry of its own. Two files
    // carry special mode bits that must be dropped while the ordinary permissions stay.
    const QByteArray archive = TarWriter()
                                   .folder("./bin/")
                                   .file("./bin/plendix", "program", 04755)
                                   .file("lib/libplendix.so.1.0", "library", 02644)
                                   .symlink("lib/libplendix.so.1", "libplendix.so.1.0")
                                   .file(".plendix-installation", "Plendix\n")
                                   .bytes();
    ASSERT_EQ(UpdateArchive::unpack(archive, staging()), std::nullopt);
    EXPECT_EQ(everythingIn(staging()),
              (QStringList {".plendix-installation", "bin", "bin/plendix", "lib", "lib/libplendix.so.1",
                            "lib/libplendix.so.1.0"}));
    struct stat program
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(staging() + "/bin/plendix").constData(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0755u) << "no set-user-id bit survives";
    struct stat library
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(staging() + "/lib/libplendix.so.1.0").constData(), &library), 0);
    EXPECT_EQ(library.st_mode & 07777, 0644u) << "no set-group-id bit survives";
    // Reading through the link shows that it was made as a link that leads to the right file, not
    // just that something has its name.
    QFile linked(staging() + "/lib/libplendix.so.1");
    ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
    EXPECT_EQ(linked.readAll(), "library");
}

TEST_F(UpdateArchiveTest, RefusesWhatCouldReachOutsideOrIsNoFile)
{
    // The outside folder really exists, so a file that slipped through a link or a climbing name
    // would land there and be found.
    QDir().mkpath(outside());
    // Link targets are judged from the folder the link lies in. For "a/b/up", "../.." leads from
    // a/b to the top of the installation itself, and that is already refused. The plain file that
    // follows it must then never be written.
    const struct
    {
        const char *name;
        QByteArray archive;
        QString refusal;
    } cases[] = {
        {"absolute name", TarWriter().file(QFile::encodeName(outside() + "/planted"), "x").bytes(),
         outside() + "/planted lies outside the installation"},
        {"climbing name", TarWriter().file("bin/../../outside/planted", "x").bytes(),
         "bin/../../outside/planted lies outside the installation"},
        {"link to an absolute path", TarWriter().symlink("bin", QFile::encodeName(outside())).bytes(),
         "bin links out of the installation"},
        {"link that climbs", TarWriter().symlink("bin", "../outside").bytes(), "bin links out of the installation"},
        {"link that climbs from within",
         TarWriter().folder("a/b").symlink("a/b/up", "../..").file("a/b/up/planted", "x").bytes(),
         "a/b/up links out of the installation"},
        {"hard link", TarWriter().file("a", "x").hardlink("b", "a").bytes(), "b is a hard link"},
        {"device node", TarWriter().device("bin/tty").bytes(), "bin/tty is neither a file, a folder nor a link"},
        {"named pipe", TarWriter().pipe("fifo").bytes(), "fifo is neither a file, a folder nor a link"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // Starts each case from a missing folder, since unpacking refuses one that holds files.
        QDir(staging()).removeRecursively();
        EXPECT_EQ(UpdateArchive::unpack(test.archive, staging()), test.refusal);
        EXPECT_TRUE(everythingIn(outside()).isEmpty());
        // No link may remain after a refusal, not even one pointing inside.
        for (const QString &made : everythingIn(staging())) {
            EXPECT_FALSE(QFileInfo(staging() + "/" + made).isSymLink()) << made.toStdString();
        }
    }
}

TEST_F(UpdateArchiveTest, StopsAtTheSizeAndEntryBounds)
{
    // Each file alone fits into 5000 bytes, but together they need 6000, so the limit counts the
    // whole archive and is passed at the second file.
    const QByteArray big = TarWriter().file("a", QByteArray(3000, 'a')).file("b", QByteArray(3000, 'b')).bytes();
    EXPECT_EQ(UpdateArchive::unpack(big, staging(), {.totalBytes = 5000, .entries = 10}),
              QStringLiteral("the archive unpacks to more than the largest installation"));
    EXPECT_LE(QFileInfo(staging() + "/b").size(), 5000 - 3000 + 64 * 1024);

    QDir(staging()).removeRecursively();
    // Three entries against a limit of two: exactly two would be allowed, and the third must not
    // be written.
    const QByteArray many = TarWriter().file("a", "1").file("b", "2").file("c", "3").bytes();
    EXPECT_EQ(UpdateArchive::unpack(many, staging(), {.totalBytes = 5000, .entries = 2}),
              QStringLiteral("the archive holds more than 2 entries"));
    EXPECT_FALSE(QFileInfo::exists(staging() + "/c"));

    EXPECT_EQ(UpdateArchive::unpack("not an archive at all", staging()),
              QStringLiteral("the archive is not a tar archive"));
}

// Whatever came before the refusal goes again: half an installation must
// never be taken for one.
TEST_F(UpdateArchiveTest, ARefusedArchiveLeavesNoFolderBehind)
{
    // In the damaged archive, the header and content of "a" take 1024 bytes. Cutting at 1124 keeps
    // 100 zeros of the end mark, and 412 letters fill the block up to 512. The block is neither
    // empty nor a valid header, so the failure comes after "a" was read.
    const struct
    {
        const char *name;
        QByteArray archive;
        UpdateArchive::Limits limits;
    } cases[] = {
        {"refused entry after good ones",
         TarWriter().folder("bin").file("bin/plendix", "program", 0755).device("bin/tty").bytes(),
         {}},
        {"link out after a file", TarWriter().file("a", "x").symlink("b", "../outside").bytes(), {}},
        {"too large",
         TarWriter().file("a", QByteArray(3000, 'a')).file("b", QByteArray(3000, 'b')).bytes(),
         {.totalBytes = 5000, .entries = 10}},
        {"damaged after a file", TarWriter().file("a", "x").bytes().left(512 + 512 + 100) + QByteArray(412, 'z'), {}},
        {"no archive", "not an archive at all", {}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_NE(UpdateArchive::unpack(test.archive, staging(), test.limits), std::nullopt);
        // The folder itself must be gone, not just emptied.
        EXPECT_FALSE(QFileInfo::exists(staging()));
    }
}

TEST_F(UpdateArchiveTest, AFolderThatAlreadyHoldsFilesIsLeftAlone)
{
    QDir().mkpath(staging());
    QFile earlier(staging() + "/earlier");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    // This archive would be refused for its device node as well. The answer names the folder
    // instead, so that check comes first, and the cleaning up must not touch files that were there
    // before.
    const QByteArray refused = TarWriter().device("tty").bytes();
    EXPECT_EQ(UpdateArchive::unpack(refused, staging()), staging() + " already holds files");
    EXPECT_EQ(everythingIn(staging()), QStringList {"earlier"});

    QDir(staging()).removeRecursively();
    QDir().mkpath(staging());
    EXPECT_EQ(UpdateArchive::unpack(TarWriter().file("a", "x").bytes(), staging()), std::nullopt)
        << "an empty folder is the unpacker's to fill";
    EXPECT_EQ(everythingIn(staging()), QStringList {"a"});
}

} // namespace
