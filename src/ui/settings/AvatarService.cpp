/*
 * Keeps the avatar API, its base address and the picker, each moved in.
 */
#include "ui/settings/AvatarService.h"

AvatarService::AvatarService(WorkspacesAPI api, QUrl apiBaseURL, Picker picker, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_apiBaseURL(std::move(apiBaseURL))
    , m_picker(std::move(picker))
{
}
