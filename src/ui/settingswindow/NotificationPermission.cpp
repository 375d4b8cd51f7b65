/*
 * Keeps the desktop's permission operations as functions given at construction.
 */
#include "ui/settingswindow/NotificationPermission.h"

NotificationPermission::NotificationPermission(Asking readStatus, Asking requestAuthorization,
                                               std::function<void()> openSystemSettings, QObject *parent)
    : QObject(parent)
    , m_readStatus(std::move(readStatus))
    , m_requestAuthorization(std::move(requestAuthorization))
    , m_openSystemSettings(std::move(openSystemSettings))
{
}

void NotificationPermission::openSystemSettings() const
{
    // Calling an empty std::function throws, so a desktop without such a place does nothing here.
    if (m_openSystemSettings) {
        m_openSystemSettings();
    }
}
