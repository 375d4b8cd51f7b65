#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// An address of the service's web application: the web base address with
// path components appended, each percent-encoded as one segment.
namespace WebAddress {

QString appending(const QUrl &base, const QStringList &components);

} // namespace WebAddress
