#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

// The application's fixed settings, read once from its information list
// (":/Info.json", generated at configure time).
struct BuildConfig
{
    QSet<QString> urlSchemes;
    std::optional<QString> keychainAccessGroup;
    QString defaultsSuiteName;
    QString marketingVersion;
    QString buildNumber;

    // Pure: the settings an information list gives, with every fallback applied.
    static BuildConfig fromInfoList(const QJsonObject &info);
    // A text member exactly as stored; anything else reads as the empty text.
    static QString string(const QJsonObject &info, const QString &key);

    // The compiled-in information list and the settings it gives, worked out
    // once at first use.
    static const QJsonObject &infoList();
    static const BuildConfig &current();
};
