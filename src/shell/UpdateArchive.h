#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Unpacks an update's archive (tar, plain or gzip) into a folder of its own.
// Only folders, regular files and symbolic links that point further down
// inside the folder are made; device nodes, pipes, hard links and links that
// could lead out are refused, as are names that climb out of the folder.
// Whoever runs it owns what it makes: files keep only their execute bit, never
// set-user-id or set-group-id. Runs on any thread.
namespace UpdateArchive {

struct Limits
{
    // The bytes of all files together.
    qint64 totalBytes = qint64(4) * 1024 * 1024 * 1024;
    qint64 entries = 100000;
};

// None when the whole archive was unpacked; otherwise why it was refused. The
// folder is the unpacker's own: one that already holds anything is refused
// untouched, and a refused archive leaves no folder behind, so nothing half
// unpacked can pass for an installation.
std::optional<QString> unpack(const QByteArray &archive, const QString &folder, Limits limits = {});

} // namespace UpdateArchive
