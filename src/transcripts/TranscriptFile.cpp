#include "transcripts/TranscriptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <optional>

namespace {

// The usual file systems take names of up to 255 bytes; a name must leave
// room for the counter of a taken name too (" 2" … ten digits).
constexpr qsizetype kLongestNameBytes = 255;
constexpr qsizetype kCounterBytes = 11;

// The longest start of the text, in whole characters, whose UTF-8 form fits.
QString withinBytes(const QString &text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes) {
        return text;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    for (qsizetype next = characters.toNextBoundary(); next >= 0; next = characters.toNextBoundary()) {
        used += QStringView(text).mid(end, next - end).toUtf8().size();
        if (used > bytes) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

// The joiners hold emoji sequences and the letters of some scripts together,
// and can neither move nor hide any of the text around them.
bool isJoiner(char32_t codePoint)
{
    return codePoint == 0x200C || codePoint == 0x200D;
}

// No file system takes a NUL, and the other control characters make names
// nobody can type or see. Format characters (bidirectional overrides and
// isolates, marks, invisible spaces and tags) change the order or the look of
// what a name shows: "invoice\u202Etxt.exe" reads as if it ended in "exe.txt".
QString withoutHiddenCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || (category == QChar::Other_Format && !isJoiner(codePoint))) {
            continue;
        }
        kept.append(QStringView(QChar::fromUcs4(codePoint)));
    }
    return kept;
}

// Nothing at the path, not even a dangling link.
bool isFree(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
}

QString candidate(const QString &folder, const QString &fileName, int counter)
{
    if (counter < 2) {
        return QDir(folder).filePath(fileName);
    }
    const QFileInfo name(fileName);
    return QDir(folder).filePath(
        QStringLiteral("%1 %2.%3").arg(name.completeBaseName()).arg(counter).arg(name.suffix()));
}

// The path written, or none when the name is taken.
std::optional<QString> createAndWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (!isFree(path)) {
            return std::nullopt;
        }
        throw FileSaveError(path, file.errorString());
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.remove();
        throw FileSaveError(path, reason);
    }
    file.close();
    return path;
}

} // namespace

FileSaveError::FileSaveError(QString path, QString reason)
    : m_path(std::move(path))
    , m_reason(std::move(reason))
    , m_what(QStringLiteral("Could not save %1: %2").arg(m_path, m_reason).toUtf8())
{
}

QString TranscriptFile::fileName(const QString &roomName, const QDateTime &startedAt)
{
    const QString room = withoutHiddenCharacters(QString(roomName).replace(QLatin1Char('/'), QLatin1Char('-')));
    const QString ending = QLatin1Char('-') + startedAt.toUTC().date().toString(Qt::ISODate) + QStringLiteral(".txt");
    return withinBytes(room, kLongestNameBytes - kCounterBytes - ending.toUtf8().size()) + ending;
}

QString TranscriptFile::saveUnique(const QString &folder, const QString &fileName, const QByteArray &bytes)
{
    for (int counter = 1;; ++counter) {
        if (const auto written = createAndWrite(candidate(folder, fileName, counter), bytes)) {
            return *written;
        }
    }
}

QString TranscriptFile::downloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(folder);
    return folder;
}
