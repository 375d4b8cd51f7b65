/*
 * Appends path segments to the text of a web address, adding a slash only where one is missing.
 */
#include "ui/workspacewindow/WebAddress.h"

QString WebAddress::appending(const QUrl &base, const QStringList &components)
{
    QString address = base.toString(QUrl::FullyEncoded);
    for (const QString &component : components) {
        if (!address.endsWith(QLatin1Char('/'))) {
            address.append(QLatin1Char('/'));
        }
        // A slash inside a component is encoded, so "a/b" stays one segment, "a%2Fb".
        address.append(QString::fromLatin1(QUrl::toPercentEncoding(component)));
    }
    return address;
}
