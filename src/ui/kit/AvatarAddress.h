#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a person's avatar picture is fetched from. The key comes from other
// people's presence data or profiles, so it may only name a picture on the
// web or inline: https (http to a loopback host only), a data:image address,
// or a path with neither scheme nor host, which is read on the API's own
// origin. Anything else gives none and the avatar shows its monogram.
namespace AvatarAddress {

std::optional<QUrl> resolve(const std::optional<QString> &key, const QUrl &apiBaseURL);

// "localhost" or a loopback address: the one host plain http may reach.
bool isLoopbackHost(const QString &host);

} // namespace AvatarAddress
