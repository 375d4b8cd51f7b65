#pragma once

#include "foundation/AppLanguage.h"

#include <QString>

// Which form of a counted phrase a language uses for a whole number, by the
// Unicode CLDR's plural rules for the six interface languages: "one", "few",
// "many" or "other". English, German, Spanish and Italian say "one" for 1
// alone, French for 0 and 1, and Russian picks by the last digits (1, 21, 101
// "one"; 2–4, 22–24 "few"; 0, 5–20, 25 "many").
namespace PluralRule {

QString category(AppLanguage language, qint64 count);

} // namespace PluralRule
