#pragma once

#include <QString>

// The identities the loopback call tests put in a room.
inline const QString kAlice = QStringLiteral("alice");
inline const QString kBob = QStringLiteral("bob");
inline const QString kCarol = QStringLiteral("carol");
