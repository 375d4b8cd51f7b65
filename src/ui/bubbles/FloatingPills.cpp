/*
 * Works out what the panel's call controls show and passes their presses on. setSession ties the
 * object to a session, and follow turns that session's change signals into the single changed(),
 * after which the views read the getters again. The getters keep no copies: they ask the session
 * each time and have an answer for when there is none. Presses go to m_controls, which is given
 * the same session, or leave as signals for the host.
 */
#include "ui/bubbles/FloatingPills.h"

#include "call/CallSession.h"
#include "call/ChatLog.h"
#include "share/ScreenSharePublisher.h"
#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

FloatingPills::FloatingPills(QObject *parent)
    : QObject(parent)
{
}

void FloatingPills::setSession(CallSession *session)
{
    if (m_session == session) {
        return;
    }
    // The new session is in place before the signals go out, so whoever reads a getter in response
    // already gets its values.
    follow(session);
    m_controls.setSession(session);
    emit sessionChanged();
    emit changed();
}

void FloatingPills::follow(CallSession *session)
{
    // The old session's connections go first; otherwise its changes would keep refreshing controls
    // that now show another call.
    disconnectAll(m_connections);
    m_session = session;
    if (!session) {
        return;
    }
    const auto refresh = [this] { emit changed(); };
    m_connections = {
        connect(session->ownMedia(), &CallOwnMedia::isMicrophoneEnabledChanged, this, refresh),
        connect(session->ownMedia(), &CallOwnMedia::isCameraEnabledChanged, this, refresh),
        connect(session->recordingAndLock(), &CallRecordingAndLock::isRecordingChanged, this, refresh),
        connect(session->recordingAndLock(), &CallRecordingAndLock::isChangingRecordingChanged, this, refresh),
        connect(session, &CallSession::grantChanged, this, refresh),
        connect(session->chat(), &ChatLog::unreadCountChanged, this, refresh),
        connect(session->presence(), &CallPresenceStore::raisedHandsChanged, this, refresh),
        connect(session->sharePublisher(), &ScreenSharePublisher::publishedChanged, this, refresh),
    };
}

void FloatingPills::setReacting(bool isReacting)
{
    if (m_isReacting != isReacting) {
        m_isReacting = isReacting;
        emit isReactingChanged();
    }
}

QString FloatingPills::chatBadge() const
{
    const int unread = m_session ? m_session->chat()->unreadCount() : 0;
    // No badge at zero, the number from 1 to 99, and 99 for anything above, so 120 unread messages
    // show as 99.
    return unread >= 1 ? QString::number(std::min(unread, kLargestBadge)) : QString();
}

int FloatingPills::ownShareCount() const
{
    return m_session ? int(m_session->sharePublisher()->published().size()) : 0;
}

QString FloatingPills::shareLabelKey() const
{
    return ownShareCount() == 0 ? QStringLiteral("floating.shareScreen") : QStringLiteral("floating.stopSharing");
}

QString FloatingPills::shareBadge() const
{
    const int count = ownShareCount();
    // One share is already told by the label, so the number appears from the second on.
    return count >= 2 ? QString::number(count) : QString();
}

FloatingPills::RecordingSlot FloatingPills::recordingSlot() const
{
    if (!m_session) {
        return RecordingSlot::none;
    }
    // The right to record decides first: whoever has it gets the button whether or not a recording
    // runs. Others see the indicator, and only while one is running. The grant can be absent,
    // which counts as having no right.
    if (m_session->grant() && m_session->grant()->canRecord) {
        return RecordingSlot::button;
    }
    return m_session->recordingAndLock()->isRecording() ? RecordingSlot::indicator : RecordingSlot::none;
}

QString FloatingPills::recordingLabelKey() const
{
    return isRecording() ? QStringLiteral("room.controls.stopRecording")
                         : QStringLiteral("room.controls.startRecording");
}

bool FloatingPills::isRecording() const
{
    return m_session && m_session->recordingAndLock()->isRecording();
}

bool FloatingPills::isRecordingEnabled() const
{
    // Off while a change of recording is under way, so a second press can't toggle it again before
    // the first has taken effect.
    return m_session && !m_session->recordingAndLock()->isChangingRecording();
}

QString FloatingPills::microphoneLabelKey() const
{
    return isMicrophoneOff() ? QStringLiteral("floating.unmute") : QStringLiteral("floating.mute");
}

bool FloatingPills::isMicrophoneOff() const
{
    // Without a session the microphone counts as off, which also settles its icon and label; the
    // camera is handled alike.
    return !m_session || !m_session->ownMedia()->isMicrophoneEnabled();
}

QString FloatingPills::cameraLabelKey() const
{
    return isCameraOff() ? QStringLiteral("floating.startCamera") : QStringLiteral("floating.stopCamera");
}

bool FloatingPills::isCameraOff() const
{
    return !m_session || !m_session->ownMedia()->isCameraEnabled();
}

bool FloatingPills::isHandRaised() const
{
    return m_session && m_session->messages()->isHandRaised();
}

QList<PlendixMenuItem> FloatingPills::microphoneMenu()
{
    if (!m_session) {
        return {};
    }
    return DeviceMenus::microphoneMenu(*m_session, ViewLocalization::shared()->source(), deviceActions());
}

QList<PlendixMenuItem> FloatingPills::cameraMenu()
{
    if (!m_session) {
        return {};
    }
    return DeviceMenus::cameraMenu(*m_session, ViewLocalization::shared()->source(),
                                   QStringLiteral("floating.background"), deviceActions());
}

DeviceMenus::Actions FloatingPills::deviceActions()
{
    // These callbacks run when an entry is chosen, which may be after the pills or the session
    // have gone, so both are checked then. The choice goes to the session held at that moment,
    // even if the menu was built for an earlier one.
    const QPointer<FloatingPills> self(this);
    return {[self](DeviceKind kind, const std::optional<QString> &id) {
                if (self && self->m_session) {
                    DeviceMenus::select(*self->m_session, kind, id);
                }
            },
            [self](const QString &tab) {
                if (self) {
                    emit self->settingsRequested(tab);
                }
            }};
}

void FloatingPills::pressChat()
{
    emit openChatRequested();
}

void FloatingPills::pressShare()
{
    if (!m_session) {
        return;
    }
    // The count is taken at the press, not from the label. With nothing shared the picker opens;
    // with one share or several, a single press asks for all of them to stop.
    if (ownShareCount() == 0) {
        m_controls.presentSharePicker();
        return;
    }
    m_controls.stopAllShares();
}

void FloatingPills::pressRecording()
{
    // Checked again here because the state may have changed since the control was drawn: the
    // indicator does not act as a button, and without a session the slot is none.
    if (recordingSlot() == RecordingSlot::button && isRecordingEnabled()) {
        m_controls.toggleRecording();
    }
}

void FloatingPills::pressMicrophone()
{
    m_controls.toggleMicrophone();
}

void FloatingPills::pressCamera()
{
    m_controls.toggleCamera();
}

void FloatingPills::pressHand()
{
    m_controls.toggleHand();
}

void FloatingPills::sendReaction(const QString &emoji)
{
    // Leaves the reacting state with the first reaction, so another one needs a new pressReact.
    setReacting(false);
    m_controls.react(emoji);
}

void FloatingPills::pressFullSize()
{
    emit fullSizeRequested();
}

void FloatingPills::popUpMicrophoneMenu(QQuickItem *anchor)
{
    // The entries are built anew for each opening, so the menu reflects the session as it is now.
    m_menuHost.popUp(microphoneMenu(), anchor, PlendixMenuEdge::above);
}

void FloatingPills::popUpCameraMenu(QQuickItem *anchor)
{
    m_menuHost.popUp(cameraMenu(), anchor, PlendixMenuEdge::above);
}
