/*
 * Reads a participant's metadata text into a typed record, giving none when it cannot.
 */
#include "call/ParticipantMetadata.h"

#include "foundation/JsonReader.h"

std::optional<ParticipantMetadata> ParticipantMetadata::parse(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    try {
        const JsonReader json = JsonReader::fromDocument(text->toUtf8());
        return ParticipantMetadata {
            .networkGroupId = json.optionalString(QStringLiteral("networkGroupId")),
            .creator = json.optionalBoolean(QStringLiteral("creator")),
            .avatarUrl = json.optionalString(QStringLiteral("avatarUrl")),
        };
    } catch (const DecodingError &) {
        // A known member of the wrong type ends here too, so the whole record is dropped, not just
        // that member.
        return std::nullopt;
    }
}
