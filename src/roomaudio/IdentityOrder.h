#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

// Identities are sorted by Unicode code point wherever smart room audio sends,
// logs or ranks them, so every device orders them alike. QString's own
// ordering compares UTF-16 units, which puts characters beyond U+FFFF before
// U+E000 … U+FFFF.
inline bool codePointLess(const QString &a, const QString &b)
{
    const auto left = a.toUcs4();
    const auto right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

inline QStringList sortedByCodePoint(const QSet<QString> &identities)
{
    QStringList list(identities.cbegin(), identities.cend());
    std::sort(list.begin(), list.end(), codePointLess);
    return list;
}
