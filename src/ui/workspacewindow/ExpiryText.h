#pragma once

#include <QDateTime>

#include <optional>

class Localization;

// How long a room's invite link still works, in whole hours from half an
// hour up and in minutes below, never less than a minute while time is left.
namespace ExpiryText {

QString of(const std::optional<QDateTime> &expiresAt, const QDateTime &now, const Localization &localization);

} // namespace ExpiryText
