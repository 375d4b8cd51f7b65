#pragma once

#include "platform/mediaroom/MediaParticipant.h"

#include <QString>

class Localization;

// A participant's connection as the roster shows it.
enum class CallConnectionQuality { unknown, excellent, good, poor, lost };

CallConnectionQuality connectionQualityFrom(MediaConnectionQuality quality);

// What a bubble says aloud about a bad connection; empty while it is fine.
QString connectionQualityLabel(const Localization &localization, CallConnectionQuality quality, const QString &name,
                               bool isLocal);
