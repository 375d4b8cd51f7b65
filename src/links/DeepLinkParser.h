#pragma once

#include "links/DeepLinkRoute.h"

#include <QSet>
#include <QString>

#include <optional>

// The one grammar of the application's own links and of room links pasted
// into the window. Pure: it keeps nothing, logs nothing and never fails; a
// text that is no link gives none.
class DeepLinkParser
{
public:
    DeepLinkParser() = delete;

    // An application link of one of the schemes (lower case, without "://").
    // Links that carry another address ("://" after the scheme) are refused.
    static std::optional<DeepLink> parse(const QString &text, const QSet<QString> &schemes);

    // A room, room-by-id or instant route in pasted text: an application link,
    // an http(s) address of any host, or a path beginning with "/".
    static std::optional<DeepLinkRoute> roomRoute(const QString &pastedText);
    static std::optional<DeepLinkRoute> roomRoute(const QString &pastedText, const QSet<QString> &schemes);

private:
    static DeepLinkRoute classify(const QString &path);
    static std::optional<QString> value(const QString &key, const QString &query);
};
