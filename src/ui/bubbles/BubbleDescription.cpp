/*
 * Builds the text by collecting phrases in a fixed order: the name, the states that hold, the
 * reaction and last the connection. The flags are tested one by one, so someone both speaking and
 * muted gets both phrases.
 */
#include "ui/bubbles/BubbleDescription.h"

#include "foundation/Localization.h"

#include <QStringList>

QString bubbleDescription(const Localization &localization, const BubbleFacts &facts)
{
    QStringList phrases {facts.displayName};
    const auto add = [&](bool condition, const char *key) {
        if (condition) {
            phrases.append(localization.text(QString::fromLatin1(key)));
        }
    };
    add(facts.isSpeaking, "room.bubbles.speaking");
    add(facts.isMuted, "room.bubbles.microphoneOff");
    add(facts.isLocallyMuted, "room.bubbles.mutedForYou");
    add(facts.isScreenSharing, "room.bubbles.sharingScreen");
    add(facts.isHandRaised, "room.bubbles.handRaised");
    if (facts.reaction) {
        phrases.append(localization.format(QStringLiteral("room.bubbles.reacted"), {*facts.reaction}));
    }
    const QString connection
        = connectionQualityLabel(localization, facts.connectionQuality, facts.displayName, facts.isHighlighted);
    // An empty label is left out, as joining it would end the text in a stray separator.
    if (!connection.isEmpty()) {
        phrases.append(connection);
    }
    return phrases.join(QStringLiteral(", "));
}
