#pragma once

#include <QString>

#include <optional>

// The service's small record about one participant, carried by the media
// room. This program only reads it.
struct ParticipantMetadata
{
    std::optional<QString> networkGroupId;
    std::optional<bool> creator;
    std::optional<QString> avatarUrl;

    // None for no text, or a text that is not such a record (not JSON, not an
    // object, a known member of another type).
    static std::optional<ParticipantMetadata> parse(const std::optional<QString> &text);

    bool operator==(const ParticipantMetadata &) const = default;
};
