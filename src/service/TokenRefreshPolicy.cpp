/*
 * Decides whether a token needs refreshing before it is used.
 */
#include "service/TokenRefreshPolicy.h"

bool TokenRefreshPolicy::expiresWithinWindow(const AccessToken &token, const QDateTime &now)
{
    // 9,999 ms left gives true, 10,000 false; an expired token counts negative.
    return now.msecsTo(token.expiresAt) < kProactiveWindow.count();
}

bool TokenRefreshPolicy::refreshesBeforeUse(const std::optional<AccessToken> &token, const QDateTime &now) const
{
    if (!token) {
        return true;
    }
    return !proactiveRefreshDisabled && expiresWithinWindow(*token, now);
}
