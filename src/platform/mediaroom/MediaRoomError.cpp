/*
 * Builds the error, keeping its message also as UTF-8 bytes.
 */
#include "platform/mediaroom/MediaRoomError.h"

// Converts m_message, since message is moved from by then; m_message must be declared before
// m_what.
MediaRoomError::MediaRoomError(Kind kind, QString message, std::optional<MediaDisconnectCause> refusal)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_refusal(refusal)
    , m_what(m_message.toUtf8())
{
}
