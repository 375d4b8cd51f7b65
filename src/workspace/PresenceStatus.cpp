/*
 * Renders a status as one line of log text, adding the wait or the reason for the two kinds that
 * carry one.
 */
#include "workspace/PresenceStatus.h"

#include <cmath>

namespace {

// Whole seconds keep one decimal, so the log reads 1.0 and 30.0 like 0.5.
QString seconds(double value)
{
    if (std::trunc(value) == value) {
        return QString::number(value, 'f', 1);
    }
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads 0.3.
    return QString::number(value, 'g', 15);
}

} // namespace

QString PresenceStatus::description() const
{
    switch (kind) {
    case Kind::idle: return QStringLiteral("idle");
    case Kind::connecting: return QStringLiteral("connecting");
    case Kind::connected: return QStringLiteral("connected");
    case Kind::waitingToReconnect:
        return QStringLiteral("waitingToReconnect(afterSeconds: %1)").arg(seconds(afterSeconds));
    case Kind::refused: return QStringLiteral("refused(reason: \"%1\")").arg(reason);
    }
    // Reached only by a value outside the enumeration.
    return {};
}
