#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A raised or lowered hand, or a reaction, as it travels between the
// participants of a call without a topic.
struct PresencePayload
{
    enum class Kind { hand, reaction };

    // A reaction is one emoji: one character as the reader sees it, and no
    // longer than the longest emoji sequences.
    static constexpr qsizetype kLongestReaction = 32;

    Kind kind = Kind::hand;
    bool raised = false; // a hand change
    QString emoji; // a reaction

    static PresencePayload hand(bool raised);
    static PresencePayload reaction(const QString &emoji);
    static bool isReactionText(const QString &text);

    // Compact JSON; empty when it cannot be written.
    QByteArray encoded() const;
    // None unless the bytes are a hand change or a reaction of the right form.
    static std::optional<PresencePayload> decode(const QByteArray &bytes);

    bool operator==(const PresencePayload &) const = default;
};
