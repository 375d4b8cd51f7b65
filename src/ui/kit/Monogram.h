#pragma once

#include <QString>

// The letters an avatar shows without a photo: the first `maxInitials`
// user-perceived characters of the name, trimmed of horizontal spaces and
// tabs (line breaks are kept), then upper-cased, so "ß" shows as "SS".
namespace Monogram {

QString of(const QString &name, int maxInitials);

} // namespace Monogram
