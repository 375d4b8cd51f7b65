#include "ui/bubbles/FloatingPills.h"

#include "call/CallSession.h"
#include "call/ChatLog.h"
#include "call/DeviceCatalog.h"
#include "call/DeviceSettings.h"
#include "foundation/Localization.h"
#include "share/ScreenSharePublisher.h"
#include "ui/kit/ViewLocalization.h"

#include <QCoroTask>

namespace {

QCoro::Task<> stoppingOwnShares(QPointer<CallSession> session)
{
    if (!session) {
        co_return;
    }
    const QStringList shareIds = session->sharePublisher()->publishedShareIds();
    for (const QString &shareId : shareIds) {
        co_await session->sharePublisher()->stop(shareId);
        if (!session) {
            co_return;
        }
        session->refresh();
    }
}

QCoro::Task<> togglingRecording(QPointer<CallSession> session)
{
    if (session) {
        co_await session->setRecording(!session->isRecording());
    }
}

QCoro::Task<> togglingMicrophone(QPointer<CallSession> session)
{
    if (session) {
        co_await session->setMicrophone(!session->isMicrophoneEnabled(), true);
    }
}

QCoro::Task<> togglingCamera(QPointer<CallSession> session)
{
    if (session) {
        co_await session->setCamera(!session->isCameraEnabled());
    }
}

QCoro::Task<> togglingHand(QPointer<CallSession> session)
{
    if (session) {
        co_await session->setHandRaised(!session->isHandRaised());
    }
}

QCoro::Task<> reacting(QPointer<CallSession> session, QString emoji)
{
    if (session) {
        co_await session->react(std::move(emoji));
    }
}

QCoro::Task<> selecting(QPointer<CallSession> session, DeviceKind kind, std::optional<QString> id)
{
    if (!session) {
        co_return;
    }
    if (kind == DeviceKind::camera) {
        co_await session->selectCamera(std::move(id));
    } else {
        co_await session->selectMicrophone(std::move(id));
    }
}

PlendixMenuItem entry(const QString &title, std::function<void()> action)
{
    PlendixMenuItem item;
    item.title = title;
    item.action = std::move(action);
    return item;
}

PlendixMenuItem separator()
{
    PlendixMenuItem item;
    item.kind = PlendixMenuItem::Kind::separator;
    return item;
}

PlendixMenuItem ticked(PlendixMenuItem item, bool isTicked)
{
    if (isTicked) {
        item.systemImage = QStringLiteral("checkmark");
    }
    return item;
}

} // namespace

FloatingPills::FloatingPills(QObject *parent)
    : QObject(parent)
{
}

void FloatingPills::setSession(CallSession *session)
{
    if (m_session == session) {
        return;
    }
    follow(session);
    emit sessionChanged();
    emit changed();
}

void FloatingPills::follow(CallSession *session)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_session = session;
    if (!session) {
        return;
    }
    const auto refresh = [this] { emit changed(); };
    m_connections = {
        connect(session, &CallSession::isMicrophoneEnabledChanged, this, refresh),
        connect(session, &CallSession::isCameraEnabledChanged, this, refresh),
        connect(session, &CallSession::isRecordingChanged, this, refresh),
        connect(session, &CallSession::isChangingRecordingChanged, this, refresh),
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
    return count >= 2 ? QString::number(count) : QString();
}

FloatingPills::RecordingSlot FloatingPills::recordingSlot() const
{
    if (!m_session) {
        return RecordingSlot::none;
    }
    if (m_session->grant() && m_session->grant()->canRecord) {
        return RecordingSlot::button;
    }
    return m_session->isRecording() ? RecordingSlot::indicator : RecordingSlot::none;
}

QString FloatingPills::recordingLabelKey() const
{
    return isRecording() ? QStringLiteral("room.controls.stopRecording")
                         : QStringLiteral("room.controls.startRecording");
}

bool FloatingPills::isRecording() const
{
    return m_session && m_session->isRecording();
}

bool FloatingPills::isRecordingEnabled() const
{
    return m_session && !m_session->isChangingRecording();
}

QString FloatingPills::microphoneLabelKey() const
{
    return isMicrophoneOff() ? QStringLiteral("floating.unmute") : QStringLiteral("floating.mute");
}

bool FloatingPills::isMicrophoneOff() const
{
    return !m_session || !m_session->isMicrophoneEnabled();
}

QString FloatingPills::cameraLabelKey() const
{
    return isCameraOff() ? QStringLiteral("floating.startCamera") : QStringLiteral("floating.stopCamera");
}

bool FloatingPills::isCameraOff() const
{
    return !m_session || !m_session->isCameraEnabled();
}

bool FloatingPills::isHandRaised() const
{
    return m_session && m_session->isHandRaised();
}

QStringList FloatingPills::reactions()
{
    return {QStringLiteral("👍"), QStringLiteral("👏"), QStringLiteral("🎉"), QStringLiteral("❤️"),
            QStringLiteral("🔥"), QStringLiteral("😂"), QStringLiteral("🙌")};
}

QList<PlendixMenuItem> FloatingPills::deviceItems(DeviceKind kind, const QList<DeviceOption> &options,
                                                  const std::optional<QString> &selected, const QString &defaultLabel,
                                                  const QString &settingsLabel,
                                                  const std::function<void(DeviceKind, std::optional<QString>)> &select,
                                                  const std::function<void()> &openSettings)
{
    QList<PlendixMenuItem> items;
    items.append(ticked(entry(defaultLabel, [select, kind] { select(kind, std::nullopt); }), !selected));
    items.append(separator());
    for (const DeviceOption &option : options) {
        const QString id = option.id;
        items.append(ticked(entry(option.name, [select, kind, id] { select(kind, id); }), selected == id));
    }
    items.append(separator());
    items.append(entry(settingsLabel, openSettings));
    return items;
}

QList<PlendixMenuItem> FloatingPills::microphoneMenu()
{
    if (!m_session) {
        return {};
    }
    const Localization &l = ViewLocalization::shared()->source();
    const QPointer<FloatingPills> self(this);
    return deviceItems(
        DeviceKind::microphone, m_session->devices().microphones(),
        m_session->deviceSettings().selection(DeviceKind::microphone), l.text(QStringLiteral("devices.defaultMic")),
        l.text(QStringLiteral("devices.audioSettings")),
        [self](DeviceKind kind, std::optional<QString> id) {
            if (self) {
                self->select(kind, id);
            }
        },
        [self] {
            if (self) {
                emit self->settingsRequested(kDevicesTab);
            }
        });
}

QList<PlendixMenuItem> FloatingPills::cameraMenu()
{
    if (!m_session) {
        return {};
    }
    const Localization &l = ViewLocalization::shared()->source();
    const QPointer<FloatingPills> self(this);
    QList<PlendixMenuItem> items {entry(l.text(QStringLiteral("floating.background")),
                                        [self] {
                                            if (self) {
                                                emit self->settingsRequested(kCameraTab);
                                            }
                                        }),
                                  separator()};
    items.append(deviceItems(
        DeviceKind::camera, m_session->devices().cameras(), m_session->deviceSettings().selection(DeviceKind::camera),
        l.text(QStringLiteral("devices.defaultCam")), l.text(QStringLiteral("devices.videoSettings")),
        [self](DeviceKind kind, std::optional<QString> id) {
            if (self) {
                self->select(kind, id);
            }
        },
        [self] {
            if (self) {
                emit self->settingsRequested(kDevicesTab);
            }
        }));
    return items;
}

void FloatingPills::select(DeviceKind kind, const std::optional<QString> &id)
{
    selecting(m_session, kind, id);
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
    if (ownShareCount() == 0) {
        m_session->sharePublisher()->presentPicker();
        return;
    }
    stoppingOwnShares(m_session);
}

void FloatingPills::pressRecording()
{
    if (recordingSlot() == RecordingSlot::button && isRecordingEnabled()) {
        togglingRecording(m_session);
    }
}

void FloatingPills::pressMicrophone()
{
    togglingMicrophone(m_session);
}

void FloatingPills::pressCamera()
{
    togglingCamera(m_session);
}

void FloatingPills::pressHand()
{
    togglingHand(m_session);
}

void FloatingPills::sendReaction(const QString &emoji)
{
    setReacting(false);
    reacting(m_session, emoji);
}

void FloatingPills::pressFullSize()
{
    emit fullSizeRequested();
}

void FloatingPills::popUpMicrophoneMenu(QQuickItem *anchor)
{
    m_menuHost.popUp(microphoneMenu(), anchor, PlendixMenuEdge::above);
}

void FloatingPills::popUpCameraMenu(QQuickItem *anchor)
{
    m_menuHost.popUp(cameraMenu(), anchor, PlendixMenuEdge::above);
}
