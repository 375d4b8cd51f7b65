#pragma once

#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <optional>

// The service's addresses, worked out once at first use.
struct AppEnvironment
{
    // The API address: the user-defaults override when it is a URL with a
    // scheme, else the information list's. Nothing when neither is usable.
    static std::optional<QUrl> resolveAPIBaseURL(const QJsonObject &info, const QSettings &defaults);
    static QUrl resolveWebBaseURL(const QJsonObject &info);
    // Without a usable API address the build cannot work: the process says so
    // in one line and stops before any window exists.
    static QUrl requireAPIBaseURL(const std::optional<QUrl> &resolved);

    static const QUrl &apiBaseURL();
    static const QUrl &webBaseURL();
};
