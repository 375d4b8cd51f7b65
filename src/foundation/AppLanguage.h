#pragma once

#include <QString>

#include <array>
#include <optional>

// The six interface languages, in the order they are offered. The raw value
// (the language code) is also the JSON form and the name of the string table.
enum class AppLanguage { en, de, ru, es, it, fr };

namespace AppLanguages {

inline constexpr std::array<AppLanguage, 6> all
    = {AppLanguage::en, AppLanguage::de, AppLanguage::ru, AppLanguage::es, AppLanguage::it, AppLanguage::fr};

QString rawValue(AppLanguage language);
// Exactly one of the six codes, case included; anything else is none.
std::optional<AppLanguage> fromRawValue(const QString &text);

} // namespace AppLanguages
