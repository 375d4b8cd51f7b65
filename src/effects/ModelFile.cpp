/*
 * Loads a whole model file into memory. The size is checked before reading, so an oversized file
 * is refused without being loaded, with the same exception type as an unreadable one.
 */
#include "effects/ModelFile.h"
#include "effects/FlatBuffer.h"

#include <QFile>

namespace {

constexpr qint64 kMaxModelBytes = 16 * 1024 * 1024;

} // namespace

QByteArray ModelFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ModelFormatError("cannot read the model " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    if (file.size() > kMaxModelBytes) {
        throw ModelFormatError("the model " + path.toStdString() + " is too large");
    }
    return file.readAll();
}
