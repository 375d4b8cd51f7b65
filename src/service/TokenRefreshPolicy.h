#pragma once

#include "service/AccessToken.h"

#include <QDateTime>

#include <chrono>
#include <optional>

// Whether the session refreshes an access token ahead of its expiry. Once a
// freshly issued token turns out to live less than the window, proactive
// refresh is switched off for the rest of the process: a service that issues
// such short-lived tokens would otherwise be asked for a refresh before every
// request.
struct TokenRefreshPolicy
{
    static constexpr std::chrono::milliseconds kProactiveWindow {10'000};

    bool proactiveRefreshDisabled = false;

    // True when the token expires less than the window after `now` (exactly
    // the window left is not less).
    static bool expiresWithinWindow(const AccessToken &token, const QDateTime &now);

    // A missing token is always refreshed first; a held one only while
    // proactive refresh is on and it is inside the window, whatever its expiry
    // otherwise (even when it has expired).
    bool refreshesBeforeUse(const std::optional<AccessToken> &token, const QDateTime &now) const;

    bool operator==(const TokenRefreshPolicy &) const = default;
};
