/*
 * Converts languages to their codes and back, with the switch as the single source of both
 * directions.
 */
#include "foundation/AppLanguage.h"

QString AppLanguages::rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en: return QStringLiteral("en");
    case AppLanguage::de: return QStringLiteral("de");
    case AppLanguage::ru: return QStringLiteral("ru");
    case AppLanguage::es: return QStringLiteral("es");
    case AppLanguage::it: return QStringLiteral("it");
    case AppLanguage::fr: return QStringLiteral("fr");
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return QStringLiteral("en");
}

std::optional<AppLanguage> AppLanguages::fromRawValue(const QString &text)
{
    for (const AppLanguage language : all) {
        if (rawValue(language) == text) {
            return language;
        }
    }
    return std::nullopt;
}
