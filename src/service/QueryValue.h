#pragma once

#include <QString>

// The value of one query parameter (a page cursor, the acting identity):
// "&", "=", "+" and "?" are encoded so the value cannot end itself or add a
// parameter; "/", ":" and "@" stay as they are, as a URL query allows.
namespace QueryValue {

QString encode(const QString &value);

} // namespace QueryValue
