#pragma once

#include <QString>

// The service joins calls with participants of its own (the transcriber, a
// room's viewer and settings pages); they take part in the media room but are
// never shown as people or as sharers.
inline bool isHiddenIdentity(const QString &identity)
{
    return identity == QLatin1String("__transcriber__") || identity.endsWith(QLatin1String("-viewer"))
        || identity.endsWith(QLatin1String("-settings"));
}
