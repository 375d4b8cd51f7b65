#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <exception>

// A file could not be saved. The reason is the file system's own.
class FileSaveError : public std::exception
{
public:
    FileSaveError(QString path, QString reason);

    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_path;
    QString m_reason;
    QByteArray m_what;
};

// Where and under which name a downloaded transcript is saved.
namespace TranscriptFile {

// The room name with every "/" made "-" and its control characters (NUL,
// tabs, line breaks …) and format characters (bidirectional controls,
// invisible spaces …, but not the joiners) left out, then the UTC start date:
// "Design - Ops-2024-05-06.txt". A long room name is cut, in whole
// characters, so that the name fits the file system in bytes.
QString fileName(const QString &roomName, const QDateTime &startedAt);

// Creates the file in the folder and writes the bytes. The name is taken
// when anything is there, a folder or a link even when it leads nowhere;
// then "<stem> 2.txt", "<stem> 3.txt" … are tried. The file is created
// exclusively, so neither another writer nor a link can make this write land
// in a file that was already there, and a write that fails leaves no partial
// file behind. Returns the path written; throws FileSaveError.
QString saveUnique(const QString &folder, const QString &fileName, const QByteArray &bytes);

// The user's Downloads folder, created when it is missing.
QString downloadsFolder();

} // namespace TranscriptFile
