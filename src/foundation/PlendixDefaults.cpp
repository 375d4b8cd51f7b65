#include "foundation/PlendixDefaults.h"

#include "foundation/BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kStandardSuite = QStringLiteral("Plendix");

// A suite name becomes a file name: one that could climb out of the
// configuration folder or name no file is refused.
bool isUsableSuiteName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// The defaults hold the cached user and what they did: only the user reads
// them. Qt keeps the permissions of a file it rewrites, so the file is made
// owner-only before the first write, and one left readable by an earlier
// version is closed.
void keepPrivate(const QString &path)
{
    constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly, kOwnerOnly);
    }
    file.setPermissions(kOwnerOnly);
}

} // namespace

std::unique_ptr<QSettings> PlendixDefaults::open(const QString &suiteName)
{
    const QString suite = isUsableSuiteName(suiteName) ? suiteName : kStandardSuite;
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, suite);
    keepPrivate(settings->fileName());
    return settings;
}

QSettings &PlendixDefaults::store()
{
    static const std::unique_ptr<QSettings> settings = open(BuildConfig::current().defaultsSuiteName);
    return *settings;
}
