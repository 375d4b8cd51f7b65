#pragma once

#include "shell/GlobalHotKeys.h"

#include <QPointer>
#include <QStringList>

#include <QCoroTask>

#include <functional>

class CallSession;

// What the call keys do to the running call. The keys are registered only
// while a call is connected, so every action acts on it. Each toggle reads
// the state it inverts when it runs, not when the key went down.
class HotKeyActions
{
public:
    // call must outlive the actions' tasks.
    explicit HotKeyActions(CallSession &call);

    // A press of a plain key.
    void perform(GlobalHotKeys::Action action);
    // A press or release of the held key; only push to talk acts.
    void hold(GlobalHotKeys::Action action, bool isPress);

    // The shell's leave, which tells presence first.
    std::function<void()> leaveCall;
    // Shows or hides the floating panel; nothing while there is none.
    std::function<void()> toggleFloatingDock;

private:
    static QCoro::Task<> stopShares(QPointer<CallSession> call, QStringList shareIds);
    static QCoro::Task<> pushToTalk(QPointer<CallSession> call, bool isPress);

    QPointer<CallSession> m_call;
};
