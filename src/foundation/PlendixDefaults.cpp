#include "foundation/PlendixDefaults.h"

#include "foundation/BuildConfig.h"

namespace {

const QString kStandardSuite = QStringLiteral("Plendix");

// A suite name becomes a file name: one that could climb out of the
// configuration folder or name no file is refused.
bool isUsableSuiteName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

std::unique_ptr<QSettings> PlendixDefaults::open(const QString &suiteName)
{
    const QString suite = isUsableSuiteName(suiteName) ? suiteName : kStandardSuite;
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, suite);
}

QSettings &PlendixDefaults::store()
{
    static const std::unique_ptr<QSettings> settings = open(BuildConfig::current().defaultsSuiteName);
    return *settings;
}
