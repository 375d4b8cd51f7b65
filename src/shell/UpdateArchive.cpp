/*
 * Unpacks a tar archive held in memory into an empty or new folder, and removes that folder again
 * if an entry is refused. unpack() prepares the folder, unpackInto() walks the headers, and
 * makeEntry() checks each entry's name and type before it makes a folder, a link or, through
 * writeFile(), a file. A refusal travels up as a text, with none meaning success, and the first
 * one ends the walk. One byte budget is passed by reference through all the calls, so it covers
 * the archive as a whole.
 */
#include "shell/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace {

constexpr QFile::Permissions kFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// Modes are not copied from the archive: files end up as 0644, or as 0755 when the entry has an
// execute bit for anyone, and folders as 0755.
constexpr QFile::Permissions kProgram = kFile | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
constexpr mode_t kAnyExecute = 0111;

struct ReaderFree
{
    void operator()(archive *reader) const { archive_read_free(reader); }
};

// The entry's path below the folder; empty for the folder itself, none for
// a name that is absolute or climbs.
std::optional<QString> pathBelow(const char *name)
{
    const QString path = name ? QString::fromUtf8(name) : QString();
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    // Empty and "." segments are dropped, so "./bin//app" becomes "bin/app" and "./" becomes the
    // empty path. Any ".." is refused, even in "a/../b", which would stay inside.
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("..")) {
            return std::nullopt;
        }
        if (segment != QLatin1String(".")) {
            kept.append(segment);
        }
    }
    return kept.join(QLatin1Char('/'));
}

// A relative target without "..": whatever links it passes through on the
// way, it only ever goes further down the folder.
bool leadsDown(const char *target)
{
    // An empty result, as for the target ".", is refused too, since such a link would point at its
    // own folder instead of further down.
    const std::optional<QString> below = pathBelow(target);
    return below && !below->isEmpty();
}

std::optional<QString> writeFile(archive *reader, const QString &path, bool isProgram, qint64 &budget)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kFile)) {
        return QStringLiteral("%1 cannot be written").arg(path);
    }
    std::array<char, 64 * 1024> buffer {};
    for (;;) {
        const la_ssize_t read = archive_read_data(reader, buffer.data(), buffer.size());
        if (read == 0) {
            break;
        }
        if (read < 0) {
            return QStringLiteral("the archive is damaged: %1").arg(QString::fromUtf8(archive_error_string(reader)));
        }
        // Charged before the write, so the piece that passes the limit never reaches the disk.
        // With 100 bytes allowed, a file of 60 leaves 40, and a following one of 50 brings the
        // budget to -10 and is refused.
        budget -= read;
        if (budget < 0) {
            return QStringLiteral("the archive unpacks to more than the largest installation");
        }
        if (file.write(buffer.data(), read) != read) {
            return QStringLiteral("%1 cannot be written").arg(path);
        }
    }
    file.close();
    // Set explicitly because the umask can narrow the mode given at opening, and a file that
    // already existed would keep its old one.
    file.setPermissions(isProgram ? kProgram : kFile);
    return std::nullopt;
}

std::optional<QString> makeEntry(archive *reader, archive_entry *entry, const QDir &root, qint64 &budget)
{
    const char *name = archive_entry_pathname(entry);
    const std::optional<QString> below = pathBelow(name);
    if (!below) {
        return QStringLiteral("%1 lies outside the installation").arg(QString::fromUtf8(name));
    }
    const QString path = root.filePath(*below);
    // Tested before the type, so an entry that names a hard link target never reaches the branches
    // below, whatever type it reports.
    if (archive_entry_hardlink(entry)) {
        return QStringLiteral("%1 is a hard link").arg(*below);
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
        return QDir().mkpath(path) && QFile::setPermissions(path, kProgram)
            ? std::nullopt
            : std::optional(QStringLiteral("%1 cannot be made").arg(*below));
    }
    // Archives need not list a folder ahead of its contents, so missing parents are made here. An
    // empty path means the root itself, which can only be a folder.
    if (below->isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("%1 cannot be made").arg(*below);
    }
    if (type == AE_IFREG) {
        return writeFile(reader, path, archive_entry_perm(entry) & kAnyExecute, budget);
    }
    if (type == AE_IFLNK) {
        const char *target = archive_entry_symlink(entry);
        if (!leadsDown(target)) {
            return QStringLiteral("%1 links out of the installation").arg(*below);
        }
        return ::symlink(target, QFile::encodeName(path).constData()) == 0
            ? std::nullopt
            : std::optional(QStringLiteral("%1 cannot be made").arg(*below));
    }
    return QStringLiteral("%1 is neither a file, a folder nor a link").arg(*below);
}

std::optional<QString> unpackInto(const QByteArray &archive, const QDir &root, UpdateArchive::Limits limits)
{
    // The leading colons are needed because the parameter hides libarchive's type of the same
    // name. The reader works directly on the parameter's bytes, which therefore have to outlive
    // it.
    const std::unique_ptr<::archive, ReaderFree> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archive.constData(), size_t(archive.size())) != ARCHIVE_OK) {
        return QStringLiteral("the archive is not a tar archive");
    }
    qint64 budget = limits.totalBytes;
    archive_entry *entry = nullptr;
    for (qint64 count = 0;; ++count) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return std::nullopt;
        }
        // libarchive's warnings count as damage as well: anything but a clean header ends the
        // unpacking.
        if (status != ARCHIVE_OK) {
            return QStringLiteral("the archive is damaged: %1")
                .arg(QString::fromUtf8(archive_error_string(reader.get())));
        }
        // Checked after the end of the archive: with a limit of 2, an archive of exactly 2 entries
        // finishes, and a third header is refused.
        if (count >= limits.entries) {
            return QStringLiteral("the archive holds more than %1 entries").arg(limits.entries);
        }
        if (std::optional<QString> refusal = makeEntry(reader.get(), entry, root, budget)) {
            return refusal;
        }
    }
}

} // namespace

std::optional<QString> UpdateArchive::unpack(const QByteArray &archive, const QString &folder, Limits limits)
{
    QDir root(folder);
    // Hidden and System make dot files, broken links and the like count, so a folder that merely
    // looks empty is refused as well.
    if (root.exists() && !root.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        return QStringLiteral("%1 already holds files").arg(folder);
    }
    if (!root.mkpath(QStringLiteral("."))) {
        return QStringLiteral("%1 cannot be made").arg(folder);
    }
    std::optional<QString> refusal = unpackInto(archive, root, limits);
    // Reached only once the folder was found empty or newly made, so the removal cannot take files
    // that were there before.
    if (refusal) {
        root.removeRecursively();
    }
    return refusal;
}
