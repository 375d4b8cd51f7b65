#pragma once

#include <QByteArray>
#include <QString>

namespace ModelFile {

// The file's bytes; throws ModelFormatError when it cannot be read or is
// larger than any camera model.
QByteArray read(const QString &path);

} // namespace ModelFile
