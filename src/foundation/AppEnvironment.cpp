/*
 * Chooses the API and web addresses from the information list and, for the API, a stored override.
 * The resolve functions depend only on their arguments, while the two accessors at the end pass in
 * the real sources. Each accessor keeps its result in a function static, so an override changed
 * later has no effect until the process restarts.
 */
#include "foundation/AppEnvironment.h"

#include "foundation/BuildConfig.h"
#include "foundation/PlendixDefaults.h"
#include "foundation/Whitespace.h"

#include <cstdio>
#include <cstdlib>

#ifndef PLENDIX_DEFAULT_WEB_BASE_URL
#error "PLENDIX_DEFAULT_WEB_BASE_URL must be defined by the build"
#endif

namespace {

std::optional<QUrl> urlWithScheme(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Text such as "example.com/api" parses as a valid relative URL, so the scheme has to be
    // checked separately.
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

std::optional<QUrl> AppEnvironment::resolveAPIBaseURL(const QJsonObject &info, const QSettings &defaults)
{
    const QVariant override = defaults.value(QStringLiteral("apiBaseURLOverride"));
    // A missing key gives an invalid variant, which also falls through to the information list.
    if (override.typeId() == QMetaType::QString) {
        // A line break is part of the text and makes it fail.
        if (auto url = urlWithScheme(trimSpacesAndTabs(override.toString()))) {
            return url;
        }
    }
    return urlWithScheme(BuildConfig::string(info, QStringLiteral("PLENDIXAPIBaseURL")));
}

QUrl AppEnvironment::resolveWebBaseURL(const QJsonObject &info)
{
    const QString text = BuildConfig::string(info, QStringLiteral("PLENDIXWebBaseURL"));
    const QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && url.isValid()) {
        return url;
    }
    return QUrl(QStringLiteral(PLENDIX_DEFAULT_WEB_BASE_URL));
}

QUrl AppEnvironment::requireAPIBaseURL(const std::optional<QUrl> &resolved)
{
    if (!resolved) {
        std::fputs("Plendix: no usable API address; set \"PLENDIXAPIBaseURL\" in the information list.\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    return *resolved;
}

const QUrl &AppEnvironment::apiBaseURL()
{
    // If no address resolves, the process exits inside this initialiser, so callers never see an
    // empty URL.
    static const QUrl url = requireAPIBaseURL(resolveAPIBaseURL(BuildConfig::infoList(), PlendixDefaults::store()));
    return url;
}

const QUrl &AppEnvironment::webBaseURL()
{
    static const QUrl url = resolveWebBaseURL(BuildConfig::infoList());
    return url;
}
