/*
 * Shows a room's invite link and expiry, and asks the server for more time or a new code. The room
 * comes from the settings model and the services from its screen, so without them the texts are
 * empty and requests are not sent. Both requests set their busy flag and go through send, which
 * stores the returned room and reports to finish. A changed link is announced by the settings'
 * formChanged, not by finish.
 */
#include "ui/workspacewindow/RoomInviteModel.h"

#include "foundation/Localization.h"
#include "ui/workspacewindow/ExpiryText.h"
#include "ui/workspacewindow/WebAddress.h"
#include "workspace/WorkspaceStore.h"

RoomInviteModel::RoomInviteModel(QObject *parent)
    : QObject(parent)
{
}

void RoomInviteModel::setSettings(RoomSettingsModel *settings)
{
    // The first settings object stays for good; later calls are ignored, so its signal is
    // connected once.
    if (m_settings || !settings) {
        return;
    }
    m_settings = settings;
    connect(settings, &RoomSettingsModel::formChanged, this, &RoomInviteModel::roomChanged);
    // The screen and its inputs must be in place by now: the copy feedback is created only here,
    // and copy() does nothing without it.
    if (WorkspaceScreenInputs *screenInputs = inputs()) {
        m_copyFeedback = std::make_unique<CopyFeedback>(screenInputs->sleep);
        connect(m_copyFeedback.get(), &CopyFeedback::didCopyChanged, this, &RoomInviteModel::didCopyChanged);
    }
    emit roomChanged();
}

WorkspaceScreenInputs *RoomInviteModel::inputs() const
{
    return m_settings && m_settings->screen() ? m_settings->screen()->inputs() : nullptr;
}

QString RoomInviteModel::inviteLink() const
{
    const WorkspaceScreenInputs *screenInputs = inputs();
    // Non-null inputs imply that m_settings is set, so current() is reached only then.
    const std::optional<QString> code = screenInputs ? m_settings->current().inviteCode : std::nullopt;
    if (!code) {
        return {};
    }
    return WebAddress::appending(screenInputs->webBaseURL(), {QStringLiteral("i"), *code});
}

QString RoomInviteModel::expiryText() const
{
    const WorkspaceScreenInputs *screenInputs = inputs();
    if (!screenInputs) {
        return {};
    }
    return ExpiryText::of(m_settings->current().expiresAt, screenInputs->now(), *screenInputs->localization());
}

void RoomInviteModel::copy()
{
    WorkspaceScreenInputs *screenInputs = inputs();
    if (!screenInputs || !m_copyFeedback) {
        return;
    }
    if (screenInputs->copyText) {
        screenInputs->copyText(inviteLink());
    }
    m_copyFeedback->copied();
}

void RoomInviteModel::extend()
{
    if (m_isExtending || !inputs()) {
        return;
    }
    // Set before send, which runs at once up to its first wait; a second call meanwhile returns
    // early.
    m_isExtending = true;
    emit stateChanged();
    send(this, inputs(), Request::extend, m_settings->current().id);
}

void RoomInviteModel::askToRegenerate()
{
    m_isConfirmingRegenerate = true;
    emit stateChanged();
}

void RoomInviteModel::cancelRegenerate()
{
    m_isConfirmingRegenerate = false;
    emit stateChanged();
}

void RoomInviteModel::regenerate()
{
    if (m_isRegenerating || !inputs()) {
        return;
    }
    m_isConfirmingRegenerate = false;
    m_isRegenerating = true;
    emit stateChanged();
    send(this, inputs(), Request::regenerate, m_settings->current().id);
}

// Static, with guarded pointers and a copied id, because the dialog may be destroyed during the
// wait; a plain this would then dangle. Both pointers are tested again after it.
QCoro::Task<> RoomInviteModel::send(QPointer<RoomInviteModel> self, QPointer<WorkspaceScreenInputs> inputs,
                                    Request request, QString roomId)
{
    // Kept by value in the coroutine, as inputs may be gone when the call resumes.
    const WorkspacesAPI api = inputs->api();
    std::optional<Room> room;
    try {
        if (request == Request::extend) {
            room = co_await api.extendExpiry(roomId);
        } else {
            room = co_await api.regenerateInviteCode(roomId);
        }
    } catch (...) {
        // Whatever was thrown, an empty room is the one sign of failure passed on.
        room.reset();
    }
    // The answer belongs in the store even when the dialog has closed.
    if (inputs && room) {
        inputs->workspaces()->replace(*room);
    }
    if (self) {
        self->finish(request, !room);
    }
}

// Clears only the flag of the request that ended, since the other may still be running. A success
// also clears an error left by the other kind.
void RoomInviteModel::finish(Request request, bool failed)
{
    (request == Request::extend ? m_isExtending : m_isRegenerating) = false;
    const WorkspaceScreenInputs *screenInputs = inputs();
    if (failed && screenInputs) {
        m_error = screenInputs->localization()->text(request == Request::extend
                                                         ? QStringLiteral("workspace.roomSettings.extendFailed")
                                                         : QStringLiteral("workspace.roomSettings.regenerateFailed"));
    } else if (!failed) {
        m_error.clear();
    }
    emit stateChanged();
}
