#include "service/QueryValue.h"

#include <QUrl>

namespace {

// Besides letters, digits and "-._~", which always stay.
const QByteArray kKeptInQueryValue = "!$'()*,;:@/";

} // namespace

QString QueryValue::encode(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, kKeptInQueryValue));
}
