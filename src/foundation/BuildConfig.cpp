/*
 * Turns the compiled-in JSON into typed settings. The list is parsed once into a static, and
 * current() builds the settings from it on first use, also once. Malformed or missing members
 * never raise an error: they become empty texts, an empty set or none.
 */
#include "foundation/BuildConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QSet<QString> urlSchemesOf(const QJsonObject &info)
{
    const QJsonValue types = info.value(QStringLiteral("CFBundleURLTypes"));
    if (!types.isArray()) {
        return {};
    }
    const QJsonArray entries = types.toArray();
    // One entry that is not an object discards the whole list, so this check runs before any
    // scheme is collected.
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject()) {
            return {};
        }
    }
    QSet<QString> schemes;
    for (const QJsonValue &entry : entries) {
        const QJsonValue list = entry.toObject().value(QStringLiteral("CFBundleURLSchemes"));
        if (!list.isArray()) {
            continue;
        }
        const QJsonArray texts = list.toArray();
        // Here a bad element costs only its own entry: ["a", 1] adds nothing, while a sibling
        // entry ["b"] still adds "b".
        const bool allTexts = std::all_of(texts.begin(), texts.end(), [](const QJsonValue &v) { return v.isString(); });
        if (!allTexts) {
            continue;
        }
        for (const QJsonValue &text : texts) {
            // Stored in lower case, so "Foo" and "foo" become one element and lookups must use
            // lower case.
            const QString scheme = text.toString().toLower();
            if (!scheme.isEmpty()) {
                schemes.insert(scheme);
            }
        }
    }
    return schemes;
}

} // namespace

QString BuildConfig::string(const QJsonObject &info, const QString &key)
{
    const QJsonValue value = info.value(key);
    return value.isString() ? value.toString() : QString();
}

BuildConfig BuildConfig::fromInfoList(const QJsonObject &info)
{
    BuildConfig config;
    config.urlSchemes = urlSchemesOf(info);
    const QString group = string(info, QStringLiteral("PLENDIXKeychainAccessGroup"));
    // An empty group counts as absent, so a present value is never empty.
    config.keychainAccessGroup = group.isEmpty() ? std::nullopt : std::optional(group);
    config.defaultsSuiteName = string(info, QStringLiteral("PLENDIXDefaultsSuite"));
    config.marketingVersion = string(info, QStringLiteral("CFBundleShortVersionString"));
    config.buildNumber = string(info, QStringLiteral("CFBundleVersion"));
    return config;
}

const QJsonObject &BuildConfig::infoList()
{
    static const QJsonObject info = [] {
        QFile file(QStringLiteral(":/Info.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return QJsonObject();
        }
        // Unparsable data gives a null document, whose object is empty, so every setting takes its
        // fallback.
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return info;
}

const BuildConfig &BuildConfig::current()
{
    static const BuildConfig config = fromInfoList(infoList());
    return config;
}
