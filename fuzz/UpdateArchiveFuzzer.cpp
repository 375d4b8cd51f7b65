// An update's archive, unpacked into a real folder beside another that no
// archive may touch. The unpacker only ever answers with a refusal, never by
// throwing. Whatever the archive holds, nothing appears or changes outside
// its folder; a refused archive leaves no folder behind; an unpacked one
// holds only folders, files without set-user-id or set-group-id, and links
// whose targets lead further down.
#include "FuzzCheck.h"

#include "shell/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace {

const QByteArray kKept = QByteArrayLiteral("no archive may change this");

struct Folders
{
    QTemporaryDir root;
    QString staging() const { return root.filePath(QStringLiteral("staging")); }
    QString outside() const { return root.filePath(QStringLiteral("outside")); }
};

Folders &folders()
{
    static Folders made;
    return made;
}

QStringList everythingIn(const QString &folder)
{
    QStringList found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        found.append(QDir(folder).relativeFilePath(walk.next()));
    }
    return found;
}

bool leadsDown(const QByteArray &target)
{
    if (target.isEmpty() || target.startsWith('/')) {
        return false;
    }
    for (const QByteArray &segment : target.split('/')) {
        if (segment == "..") {
            return false;
        }
    }
    return true;
}

void entryHolds(const QString &path)
{
    struct stat status
    {
    };
    FUZZ_CHECK(::lstat(QFile::encodeName(path).constData(), &status) == 0);
    if (S_ISLNK(status.st_mode)) {
        std::array<char, 4096> target {};
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
        FUZZ_CHECK(length > 0 && leadsDown(QByteArray(target.data(), qsizetype(length))));
        return;
    }
    FUZZ_CHECK(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode));
    FUZZ_CHECK((status.st_mode & (S_ISUID | S_ISGID)) == 0);
}

void outsideUntouched()
{
    const Folders &made = folders();
    const QStringList beside
        = QDir(made.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    FUZZ_CHECK(beside == QStringList {QStringLiteral("outside")}
               || beside == (QStringList {QStringLiteral("outside"), QStringLiteral("staging")}));
    FUZZ_CHECK(everythingIn(made.outside()) == QStringList {QStringLiteral("kept")});
    QFile kept(made.outside() + QStringLiteral("/kept"));
    FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == kKept);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const Folders &made = folders();
    FUZZ_CHECK(made.root.isValid() && QDir().mkpath(made.outside()));
    QFile kept(made.outside() + QStringLiteral("/kept"));
    FUZZ_CHECK(kept.open(QIODevice::WriteOnly) && kept.write(kKept) == kKept.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Folders &made = folders();
    QDir(made.staging()).removeRecursively();
    // Small bounds: a run may unpack millions of archives.
    const std::optional<QString> refusal = UpdateArchive::unpack(FuzzCheck::bytes(data, size), made.staging(),
                                                                 {.totalBytes = 1024 * 1024, .entries = 256});
    outsideUntouched();
    if (refusal) {
        FUZZ_CHECK(!refusal->isEmpty());
        FUZZ_CHECK(!QFileInfo::exists(made.staging()) && !QFileInfo(made.staging()).isSymLink());
        return 0;
    }
    for (const QString &entry : everythingIn(made.staging())) {
        entryHolds(made.staging() + QLatin1Char('/') + entry);
    }
    return 0;
}
