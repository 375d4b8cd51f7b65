/*
 * Uploads a picture as the account's avatar, refreshes the session and gives back the new key.
 * storePhoto passes copies to a static coroutine, so a running upload does not depend on the
 * service object.
 */
#include "ui/settingswindow/AvatarService.h"

#include "service/AuthSession.h"

AvatarService::AvatarService(WorkspacesAPI api, QUrl apiBaseURL, Picker picker, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_apiBaseURL(std::move(apiBaseURL))
    , m_picker(std::move(picker))
{
}

QCoro::Task<std::optional<QString>> AvatarService::storePhoto(QString dataURL, QPointer<AuthSession> session) const
{
    return storing(m_api, std::move(dataURL), std::move(session));
}

QCoro::Task<std::optional<QString>> AvatarService::storing(WorkspacesAPI api, QString dataURL,
                                                           QPointer<AuthSession> session)
{
    QCoro::Task<User> upload = api.setAvatar(std::move(dataURL));
    // A refused upload throws here, so the session is not refreshed.
    const User user = co_await std::move(upload);
    // The session may have gone during the upload; the key is still returned.
    if (session) {
        co_await session->refreshUser();
    }
    co_return user.avatarUrl;
}
