/*
 * Turns the call keys into changes of the running call: perform() takes presses of the plain keys,
 * hold() both edges of push to talk. Microphone, camera, deafening and shares are switched through
 * the CallSession, while leaving and the floating panel go to the owner's hooks. The longer jobs
 * are static coroutines with their own QPointer to the call, so they use nothing of the
 * HotKeyActions object after a wait.
 */
#include "shell/HotKeyActions.h"

#include "call/CallSession.h"
#include "share/ScreenSharePublisher.h"

HotKeyActions::HotKeyActions(CallSession &call)
    : m_call(&call)
{
}

void HotKeyActions::perform(GlobalHotKeys::Action action)
{
    using Action = GlobalHotKeys::Action;
    if (!m_call) {
        return;
    }
    CallSession &call = *m_call;
    switch (action) {
    case Action::toggleMicrophone:
        call.ownMedia()->setMicrophone(!call.ownMedia()->isMicrophoneEnabled(), CallOwnMedia::SwitchedBy::user);
        break;
    case Action::toggleCamera: call.ownMedia()->setCamera(!call.ownMedia()->isCameraEnabled()); break;
    case Action::leaveCall:
        if (leaveCall) {
            leaveCall();
        }
        break;
    case Action::toggleFloatingDock:
        if (toggleFloatingDock) {
            toggleFloatingDock();
        }
        break;
    case Action::toggleScreenShare: {
        // One key stops every share of this user; with none it starts one.
        const QStringList shareIds = call.sharePublisher()->publishedShareIds();
        if (shareIds.isEmpty()) {
            call.sharePublisher()->presentPicker();
        } else {
            stopShares(m_call, shareIds);
        }
        break;
    }
    case Action::toggleDeafen: call.ownMedia()->setDeafened(!call.ownMedia()->isDeafened()); break;
    case Action::pushToTalk: break;
    }
}

void HotKeyActions::hold(GlobalHotKeys::Action action, bool isPress)
{
    if (action == GlobalHotKeys::Action::pushToTalk && m_call) {
        pushToTalk(m_call, isPress);
    }
}

QCoro::Task<> HotKeyActions::stopShares(QPointer<CallSession> call, QStringList shareIds)
{
    // The ids are the coroutine's own copy, so shares that end during a wait do not disturb the
    // loop.
    for (const QString &shareId : shareIds) {
        if (!call) {
            co_return;
        }
        co_await call->sharePublisher()->stop(shareId);
        // The call may have gone during the wait, so it is tested again before its roster is
        // touched.
        if (call) {
            call->roster()->rebuild();
        }
    }
}

QCoro::Task<> HotKeyActions::pushToTalk(QPointer<CallSession> call, bool isPress)
{
    // Relies on hold() having tested the call: a QCoro task runs at once up to its first wait, so
    // nothing comes between.
    if (isPress) {
        // Undeafening later restores the microphone as the key found it, so
        // talking while deafened does not leave it on afterwards.
        call->ownMedia()->setMicrophoneWasEnabledBeforeDeafen(call->ownMedia()->isMicrophoneEnabled());
        co_await call->ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user);
    } else {
        // Off whatever it was before the key went down.
        co_await call->ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::engine);
    }
}
