#include "call/PresencePayload.h"

#include "foundation/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kType = QStringLiteral("type");
const QString kHand = QStringLiteral("hand");
const QString kRaised = QStringLiteral("raised");
const QString kReaction = QStringLiteral("reaction");
const QString kEmoji = QStringLiteral("emoji");

} // namespace

PresencePayload PresencePayload::hand(bool raised)
{
    return {.kind = Kind::hand, .raised = raised, .emoji = {}};
}

PresencePayload PresencePayload::reaction(const QString &emoji)
{
    return {.kind = Kind::reaction, .raised = false, .emoji = emoji};
}

// The empty text passes: it shows nothing and harms nobody.
bool PresencePayload::isReactionText(const QString &text)
{
    return text.size() <= kLongestReaction && graphemeCount(text) <= 1;
}

QByteArray PresencePayload::encoded() const
{
    QJsonObject object;
    if (kind == Kind::hand) {
        object = {{kType, kHand}, {kRaised, raised}};
    } else {
        object = {{kType, kReaction}, {kEmoji, emoji}};
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PresencePayload> PresencePayload::decode(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(kType);
    if (type == kHand && object.value(kRaised).isBool()) {
        return hand(object.value(kRaised).toBool());
    }
    if (type == kReaction && object.value(kEmoji).isString() && isReactionText(object.value(kEmoji).toString())) {
        return reaction(object.value(kEmoji).toString());
    }
    return std::nullopt;
}
