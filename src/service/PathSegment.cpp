#include "service/PathSegment.h"

#include "service/APIError.h"

#include <QUrl>

namespace {

// The URL path set less "/": letters, digits and "-._~" stay by default.
const QByteArray kKeptInSegment = "!$&'()*+,:=@";

bool namesAnotherResource(const QString &value)
{
    return value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..");
}

} // namespace

QString PathSegment::encode(const QString &value)
{
    if (namesAnotherResource(value)) {
        throw APIError(0, QStringLiteral("Malformed path segment: \"%1\"").arg(value));
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(value, kKeptInSegment));
}
