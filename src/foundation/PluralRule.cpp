/*
 * Picks a plural form from the count's size, taken in unsigned arithmetic so that even the lowest
 * qint64 has one.
 */
#include "foundation/PluralRule.h"

QString PluralRule::category(AppLanguage language, qint64 count)
{
    // A negative count takes the form of its size.
    const quint64 n = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    switch (language) {
    case AppLanguage::en:
    case AppLanguage::de:
    case AppLanguage::es:
    case AppLanguage::it: return n == 1 ? QStringLiteral("one") : QStringLiteral("other");
    case AppLanguage::fr: return n <= 1 ? QStringLiteral("one") : QStringLiteral("other");
    case AppLanguage::ru: {
        const quint64 lastDigit = n % 10;
        const quint64 lastTwo = n % 100;
        if (lastDigit == 1 && lastTwo != 11) {
            return QStringLiteral("one");
        }
        // The teens 12 to 14 are "many" despite their last digit: 22 is "few", but 12 and 112 are
        // not.
        if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14)) {
            return QStringLiteral("few");
        }
        return QStringLiteral("many");
    }
    }
    // Reached only by a value outside the cases above.
    return QStringLiteral("other");
}
