#include "platform/mediaroom/MediaRoomError.h"

MediaRoomError::MediaRoomError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}
