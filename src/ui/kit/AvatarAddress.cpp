/*
 * Turns an avatar key into an address that may be fetched, or into nothing. A relative key is
 * resolved against the API's base address and must stay on its host; an absolute key is taken as
 * written. Both then pass the same scheme check.
 */
#include "ui/kit/AvatarAddress.h"

#include <QHostAddress>

namespace {

bool isFetchable(const QUrl &address)
{
    const QString scheme = address.scheme();
    if (scheme == QLatin1String("https")) {
        return !address.host().isEmpty();
    }
    if (scheme == QLatin1String("http")) {
        return AvatarAddress::isLoopbackHost(address.host());
    }
    return scheme == QLatin1String("data") && address.path().startsWith(QLatin1String("image/"));
}

} // namespace

bool AvatarAddress::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Text that is not an IP address gives a null address here; no name is looked up.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> AvatarAddress::resolve(const std::optional<QString> &key, const QUrl &apiBaseURL)
{
    if (!key || key->isEmpty()) {
        return std::nullopt;
    }
    const QUrl reference(*key, QUrl::StrictMode);
    if (!reference.isValid()) {
        return std::nullopt;
    }
    // "//host/a.png" is relative too but names a host, so it skips this branch and fails below for
    // want of a scheme.
    if (reference.isRelative() && reference.host().isEmpty()) {
        const QUrl resolved = apiBaseURL.resolved(reference);
        if (resolved.host() != apiBaseURL.host() || !isFetchable(resolved)) {
            return std::nullopt;
        }
        return resolved;
    }
    if (!isFetchable(reference)) {
        return std::nullopt;
    }
    return reference;
}
