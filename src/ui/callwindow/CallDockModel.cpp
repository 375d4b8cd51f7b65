/*
 * Derives the dock's buttons and menus from a call session. A signal from one of the session's
 * parts leads to rebuildControls(), which takes a State snapshot, words it as Controls in the
 * current language and emits a single changed() for the lot. The toggles write to the session
 * alone and leave the controls untouched; the new look comes with the next signal the model
 * follows. Menus are built when asked for, and their actions hold guarded pointers because an
 * entry may be chosen after the model is gone.
 */
#include "ui/callwindow/CallDockModel.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "ui/callwindow/DeviceMenus.h"
#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

#include <QCoroTask>
#include <QQuickItem>

#include <algorithm>

namespace {

// Puts the dock's shared prefix before the name, so "muteMic" becomes "room.controls.muteMic".
// Names must be Latin-1.
QString key(const char *name)
{
    return QStringLiteral("room.controls.") + QLatin1String(name);
}

CallDockModel::Control control(const QString &icon, const QString &label)
{
    CallDockModel::Control made;
    made.icon = icon;
    made.label = label;
    return made;
}

PlendixMenuItem menuItem(const QString &title, std::function<void()> action)
{
    PlendixMenuItem entry;
    entry.title = title;
    entry.action = std::move(action);
    return entry;
}

// Stops the shares one after another, each awaited before the next begins. The arguments are taken
// by value because the coroutine's frame must own them across the waits. Callers drop the returned
// task: a QCoro task starts at once and runs on without its handle.
QCoro::Task<> stopping(QPointer<CallSession> session, QStringList shareIds)
{
    for (const QString &shareId : shareIds) {
        if (!session) {
            co_return;
        }
        QCoro::Task<> stop = session->sharePublisher()->stop(shareId);
        co_await std::move(stop);
        // The session may have been destroyed during the wait, so the guard is read again before
        // the roster is touched.
        if (!session) {
            co_return;
        }
        // Done after each stop rather than once at the end, so the roster need not wait for the
        // remaining stops.
        session->roster()->rebuild();
    }
}

} // namespace

QVariantMap CallDockModel::Control::toMap() const
{
    return {{QStringLiteral("icon"), icon},
            {QStringLiteral("label"), label},
            {QStringLiteral("isActive"), isActive},
            {QStringLiteral("isDanger"), isDanger},
            {QStringLiteral("isDisabled"), isDisabled},
            {QStringLiteral("badge"), badge}};
}

CallDockModel::CallDockModel(QObject *parent)
    : QObject(parent)
{
    // The controls hold finished texts, not keys, so a change of language has to build them anew.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &CallDockModel::rebuildControls);
    // Gives the properties usable values before a session is set: the default State shows the
    // microphone and camera as off.
    rebuildControls();
}

// Works from its arguments alone, without a session, so a given state and language decide the
// whole result.
CallDockModel::Controls CallDockModel::controls(const State &state, const Localization &localization)
{
    const auto label = [&](const char *name) { return localization.text(key(name)); };
    Controls made;

    // The icon shows the present state while the label names what a press will do: a live
    // microphone has the icon "mic" and the label "muteMic".
    made.microphone = control(state.isMicrophoneEnabled ? QStringLiteral("mic") : QStringLiteral("micOff"),
                              label(state.isMicrophoneEnabled ? "muteMic" : "unmuteMic"));
    made.microphone.isDanger = !state.isMicrophoneEnabled;

    made.camera = control(state.isCameraEnabled ? QStringLiteral("cam") : QStringLiteral("camOff"),
                          label(state.isCameraEnabled ? "stopCamera" : "startCamera"));
    made.camera.isDanger = !state.isCameraEnabled;

    made.screenShare = control(QStringLiteral("screenShare"), label("shareScreen"));
    // The limit goes by publishedCount, the active look and badge by localShareCount. They can
    // differ, since the latter counts just the published shares the roster lists: with 3 published
    // and 1 listed, the button is disabled and active but has no badge.
    made.screenShare.isDisabled = state.publishedCount >= kMostShares;
    if (state.localShareCount > 0) {
        made.screenShare.label = label("screenShareMenu");
        made.screenShare.isActive = true;
        // A single share is told by the active look alone; the number appears from two on.
        if (state.localShareCount >= 2) {
            made.screenShare.badge = QString::number(state.localShareCount);
        }
    }

    made.draw = control(QStringLiteral("draw"), label(state.isDrawingEnabled ? "stopDrawing" : "drawOnShare"));
    made.draw.isActive = state.isDrawingEnabled;

    made.hand = control(QStringLiteral("hand"), label(state.isHandRaised ? "lowerHand" : "raiseHand"));
    made.hand.isActive = state.isHandRaised;

    made.chat = control(QStringLiteral("chat"), label("sendMessage"));
    // Only the badge is capped: 120 unread messages give a label with 120 and a badge with 99. At
    // zero the badge stays empty.
    if (state.unreadCount >= 1) {
        made.chat.label = localization.format(key("sendMessageUnread"), {qint64(state.unreadCount)});
        made.chat.badge = QString::number(std::min(state.unreadCount, kLargestBadgeCount));
    }

    made.record = control(QStringLiteral("record"), label(state.isRecording ? "stopRecording" : "startRecording"));
    made.record.isActive = state.isRecording;
    // Held back while a change is under way, so that a second press cannot ask for the opposite
    // before the first is settled. The active look still follows isRecording; the lock below works
    // the same way.
    made.record.isDisabled = state.isChangingRecording;

    made.lock = control(state.isCallLocked ? QStringLiteral("lock") : QStringLiteral("lockOpen"),
                        label(state.isCallLocked ? "unlockRoom" : "lockRoom"));
    made.lock.isActive = state.isCallLocked;
    made.lock.isDisabled = state.isChangingLock;
    return made;
}

// A published id that the roster does not list drops out, so the result can be shorter than
// publishedIds.
QList<ScreenShare> CallDockModel::localShares(const QList<ScreenShare> &shares, const QStringList &publishedIds)
{
    QList<ScreenShare> own;
    std::copy_if(shares.cbegin(), shares.cend(), std::back_inserter(own),
                 [&](const ScreenShare &share) { return publishedIds.contains(share.id); });
    return own;
}

// A share's own label wins. Otherwise it is numbered by its place in the list, counted from one:
// position 0 reads as 1. The number is not tied to the share, so it shifts when an earlier one
// ends.
QString CallDockModel::shareLabel(const ScreenShare &share, qsizetype position, const Localization &localization)
{
    if (!share.label.isEmpty()) {
        return share.label;
    }
    return localization.format(key("shareSurfaceScreen"), {QString::number(position + 1)});
}

// Lays out one stop entry per share, a separator, then the entries for sharing another and for
// stopping all. The order of localShares also sets the numbers given to unlabelled shares.
QList<PlendixMenuItem> CallDockModel::shareMenuItems(const QList<ScreenShare> &localShares, int publishedCount,
                                                     const Localization &localization, const ShareMenuActions &actions)
{
    QList<PlendixMenuItem> items;
    for (qsizetype position = 0; position < localShares.size(); ++position) {
        const ScreenShare &share = localShares.at(position);
        // Copies the callback and the id into the entry, because the entry outlives both the
        // loop's reference and the caller's actions.
        items.append(menuItem(localization.format(key("stopShareItem"), {shareLabel(share, position, localization)}),
                              [stop = actions.stop, id = share.id] { stop(id); }));
    }
    PlendixMenuItem separator;
    separator.kind = PlendixMenuItem::Kind::separator;
    items.append(separator);
    PlendixMenuItem another = menuItem(localization.text(key("shareAnother")), actions.shareAnother);
    // Goes by the published count, not by the entries above: at 3 published the entry is still
    // listed but cannot be chosen.
    another.isEnabled = publishedCount < kMostShares;
    items.append(another);
    PlendixMenuItem stopAll = menuItem(localization.text(key("stopAllShares")), actions.stopAll);
    stopAll.isDestructive = true;
    items.append(stopAll);
    return items;
}

// Moves the model to another session, or to none with null, which brings the controls back to
// their defaults. Setting the same session again does nothing, so no signal gets connected twice.
void CallDockModel::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    // Must come before the new connections are added to the same list; otherwise the former
    // session would go on triggering rebuilds.
    disconnectAll(m_connections);
    m_session = session;
    if (session) {
        // Generic because the senders are of different classes. It records each connection so that
        // the next setSession() can cut it. A new State field needs its signal followed here as
        // well, or the dock shows it late.
        const auto follow = [this](const auto *sender, auto signal) {
            m_connections.append(connect(sender, signal, this, &CallDockModel::rebuildControls));
        };
        follow(session->ownMedia(), &CallOwnMedia::isMicrophoneEnabledChanged);
        follow(session->ownMedia(), &CallOwnMedia::isCameraEnabledChanged);
        follow(session->roster(), &CallRoster::isDrawingEnabledChanged);
        // Decides hasShareOnStage, and with it whether the draw control is shown.
        follow(session->roster(), &CallRoster::pinnedShareIdChanged);
        follow(session->roster(), &CallRoster::screenSharesChanged);
        follow(session->roster(), &CallRoster::participantsChanged);
        // The grant carries canRecord and canLock, so the record and lock controls appear or
        // vanish with it.
        follow(session, &CallSession::grantChanged);
        follow(session->recordingAndLock(), &CallRecordingAndLock::isRecordingChanged);
        follow(session->recordingAndLock(), &CallRecordingAndLock::isChangingRecordingChanged);
        follow(session->recordingAndLock(), &CallRecordingAndLock::isLockedChanged);
        follow(session->recordingAndLock(), &CallRecordingAndLock::isChangingLockChanged);
        follow(session->presence(), &CallPresenceStore::raisedHandsChanged);
        follow(session->chat(), &ChatLog::unreadCountChanged);
        follow(session->sharePublisher(), &ScreenSharePublisher::publishedChanged);
    }
    emit sessionChanged();
    rebuildControls();
}

// Reads the session directly, not m_state, so it is current even between rebuilds. Without a
// session each flag is false and each count zero.
CallDockModel::State CallDockModel::state() const
{
    State state;
    if (!m_session) {
        return state;
    }
    const CallSession &session = *m_session;
    state.isMicrophoneEnabled = session.ownMedia()->isMicrophoneEnabled();
    state.isCameraEnabled = session.ownMedia()->isCameraEnabled();
    state.isHandRaised = session.messages()->isHandRaised();
    state.isDrawingEnabled = session.roster()->isDrawingEnabled();
    state.hasShareOnStage = session.roster()->pinnedShareIndex().has_value();
    state.isRecording = session.recordingAndLock()->isRecording();
    state.isChangingRecording = session.recordingAndLock()->isChangingRecording();
    state.isCallLocked = session.recordingAndLock()->isLocked();
    state.isChangingLock = session.recordingAndLock()->isChangingLock();
    // With no grant yet, neither right is given and both controls stay hidden.
    state.canRecord = session.grant() && session.grant()->canRecord;
    state.canLock = session.grant() && session.grant()->canLock;
    state.unreadCount = session.chat()->unreadCount();
    state.peopleCount = int(session.roster()->participants().size());
    const QStringList published = session.sharePublisher()->publishedShareIds();
    state.localShareCount = int(localShares(session.roster()->screenShares(), published).size());
    state.publishedCount = int(published.size());
    return state;
}

// Formatted on each read rather than stored. The count comes from the last snapshot and the
// wording from the current language; changed() goes out for both, so bindings read it again.
QString CallDockModel::peopleLabel() const
{
    return ViewLocalization::shared()->source().format(key("peopleInCall"), {qint64(m_state.peopleCount)});
}

// Stores the snapshot and the controls before emitting, so that whoever reads a property in answer
// to changed() finds both from the same moment. The signal goes out even when nothing differs.
void CallDockModel::rebuildControls()
{
    m_state = state();
    m_controls = controls(m_state, ViewLocalization::shared()->source());
    emit changed();
}

// Inverts what the session says now, not the snapshot. The last argument marks the switch as made
// by the user.
void CallDockModel::toggleMicrophone()
{
    if (m_session) {
        m_session->ownMedia()->setMicrophone(!m_session->ownMedia()->isMicrophoneEnabled(),
                                             CallOwnMedia::SwitchedBy::user);
    }
}

void CallDockModel::toggleCamera()
{
    if (m_session) {
        m_session->ownMedia()->setCamera(!m_session->ownMedia()->isCameraEnabled());
    }
}

void CallDockModel::presentSharePicker()
{
    if (m_session) {
        m_session->sharePublisher()->presentPicker();
    }
}

bool CallDockModel::toggleDrawing()
{
    if (!m_session) {
        return false;
    }
    // Drawing on always turns off. Drawing off turns on only with a pinned share; without one the
    // value stays false.
    m_session->roster()->setDrawingEnabled(!m_session->roster()->isDrawingEnabled()
                                           && m_session->roster()->pinnedShareIndex().has_value());
    // Read back from the roster, so the answer is the state that holds after the call rather than
    // the one asked for.
    return m_session->roster()->isDrawingEnabled();
}

void CallDockModel::stopDrawing()
{
    if (m_session) {
        m_session->roster()->setDrawingEnabled(false);
    }
}

void CallDockModel::toggleHand()
{
    if (m_session) {
        m_session->messages()->setHandRaised(!m_session->messages()->isHandRaised());
    }
}

void CallDockModel::react(const QString &emoji)
{
    if (m_session) {
        m_session->messages()->react(emoji);
    }
}

void CallDockModel::toggleRecording()
{
    if (m_session) {
        m_session->recordingAndLock()->setRecording(m_session->grant(), !m_session->recordingAndLock()->isRecording());
    }
}

void CallDockModel::toggleLock()
{
    if (m_session) {
        m_session->recordingAndLock()->setLocked(m_session->grant(), !m_session->recordingAndLock()->isLocked());
    }
}

// Needs no check of its own, as stopping() tests the session before its first use.
void CallDockModel::stopShare(const QString &shareId)
{
    stopping(m_session, {shareId});
}

// The ids are listed once, before the first stop, so a share published while the stops are running
// is left alone.
void CallDockModel::stopAllShares()
{
    if (m_session) {
        stopping(m_session, m_session->sharePublisher()->publishedShareIds());
    }
}

QList<PlendixMenuItem> CallDockModel::microphoneMenu()
{
    if (!m_session) {
        return {};
    }
    return DeviceMenus::microphoneMenu(*m_session, ViewLocalization::shared()->source(), deviceActions());
}

QList<PlendixMenuItem> CallDockModel::cameraMenu()
{
    if (!m_session) {
        return {};
    }
    return DeviceMenus::cameraMenu(*m_session, ViewLocalization::shared()->source(),
                                   QStringLiteral("room.controls.background"), deviceActions());
}

// Reads the published ids once, so the stop entries and the limit on sharing another rest on the
// same list.
QList<PlendixMenuItem> CallDockModel::shareMenu()
{
    if (!m_session) {
        return {};
    }
    const QStringList published = m_session->sharePublisher()->publishedShareIds();
    // Captured in place of a bare this: the entries hold these callbacks and may be invoked after
    // the model has been destroyed, when the guard reads null and nothing happens.
    const QPointer<CallDockModel> self(this);
    return shareMenuItems(localShares(m_session->roster()->screenShares(), published), int(published.size()),
                          ViewLocalization::shared()->source(),
                          {[self](const QString &shareId) {
                               if (self) {
                                   self->stopShare(shareId);
                               }
                           },
                           [self] {
                               if (self) {
                                   self->presentSharePicker();
                               }
                           },
                           [self] {
                               if (self) {
                                   self->stopAllShares();
                               }
                           }});
}

// The callbacks given to both device menus. The session is looked up when an entry is chosen, so
// the choice goes to the session set at that time, not to the one the menu was built from.
// Settings are only asked for by signal; opening them is left to the listener.
DeviceMenus::Actions CallDockModel::deviceActions()
{
    const QPointer<CallDockModel> self(this);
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

// The entries are built at the moment of opening, so they match the session as it is then; without
// a session the host gets an empty list. The two below do the same.
void CallDockModel::popUpMicrophoneMenu(QQuickItem *anchor)
{
    m_menuHost.popUp(microphoneMenu(), anchor, PlendixMenuEdge::above);
}

void CallDockModel::popUpCameraMenu(QQuickItem *anchor)
{
    m_menuHost.popUp(cameraMenu(), anchor, PlendixMenuEdge::above);
}

void CallDockModel::popUpShareMenu(QQuickItem *anchor)
{
    m_menuHost.popUp(shareMenu(), anchor, PlendixMenuEdge::above);
}
