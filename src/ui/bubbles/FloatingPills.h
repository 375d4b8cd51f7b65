#pragma once

#include "call/CallSession.h"
#include "ui/callwindow/CallDockModel.h"
#include "ui/callwindow/DeviceMenus.h"
#include "ui/kit/PlendixMenu.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The floating panel's two pills of call controls: what each control shows
// follows the call engine as it changes; every press reads the state it
// negates when its task runs, never what was drawn. Texts are given as keys
// for the views to look up.
class FloatingPills : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool isReacting READ isReacting WRITE setReacting NOTIFY isReactingChanged)

    Q_PROPERTY(QString chatBadge READ chatBadge NOTIFY changed)
    Q_PROPERTY(QString shareLabelKey READ shareLabelKey NOTIFY changed)
    Q_PROPERTY(bool isShareActive READ isShareActive NOTIFY changed)
    Q_PROPERTY(QString shareBadge READ shareBadge NOTIFY changed)
    Q_PROPERTY(RecordingSlot recordingSlot READ recordingSlot NOTIFY changed)
    Q_PROPERTY(QString recordingLabelKey READ recordingLabelKey NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool isRecordingEnabled READ isRecordingEnabled NOTIFY changed)
    Q_PROPERTY(QString microphoneIcon READ microphoneIcon NOTIFY changed)
    Q_PROPERTY(QString microphoneLabelKey READ microphoneLabelKey NOTIFY changed)
    Q_PROPERTY(bool isMicrophoneOff READ isMicrophoneOff NOTIFY changed)
    Q_PROPERTY(QString cameraIcon READ cameraIcon NOTIFY changed)
    Q_PROPERTY(QString cameraLabelKey READ cameraLabelKey NOTIFY changed)
    Q_PROPERTY(bool isCameraOff READ isCameraOff NOTIFY changed)
    Q_PROPERTY(bool isHandRaised READ isHandRaised NOTIFY changed)

public:
    enum class RecordingSlot { none, button, indicator };
    Q_ENUM(RecordingSlot)

    static constexpr int kLargestBadge = 99;

    explicit FloatingPills(QObject *parent = nullptr);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    bool isReacting() const { return m_isReacting; }
    void setReacting(bool isReacting);

    QString chatBadge() const;
    QString shareLabelKey() const;
    bool isShareActive() const { return ownShareCount() > 0; }
    QString shareBadge() const;
    RecordingSlot recordingSlot() const;
    QString recordingLabelKey() const;
    bool isRecording() const;
    bool isRecordingEnabled() const;
    QString microphoneIcon() const { return isMicrophoneOff() ? QStringLiteral("micOff") : QStringLiteral("mic"); }
    QString microphoneLabelKey() const;
    bool isMicrophoneOff() const;
    QString cameraIcon() const { return isCameraOff() ? QStringLiteral("camOff") : QStringLiteral("cam"); }
    QString cameraLabelKey() const;
    bool isCameraOff() const;
    bool isHandRaised() const;

    // The device menus are the call dock's; only the camera menu's
    // background entry is worded for the panel.
    QList<PlendixMenuItem> microphoneMenu();
    QList<PlendixMenuItem> cameraMenu();

    Q_INVOKABLE void pressChat();
    Q_INVOKABLE void pressShare();
    Q_INVOKABLE void pressRecording();
    Q_INVOKABLE void pressMicrophone();
    Q_INVOKABLE void pressCamera();
    Q_INVOKABLE void pressHand();
    Q_INVOKABLE void pressReact() { setReacting(!m_isReacting); }
    Q_INVOKABLE void sendReaction(const QString &emoji);
    Q_INVOKABLE void pressFullSize();
    Q_INVOKABLE void popUpMicrophoneMenu(QQuickItem *anchor);
    Q_INVOKABLE void popUpCameraMenu(QQuickItem *anchor);

signals:
    void sessionChanged();
    void isReactingChanged();
    void changed();
    // The host's callbacks; nothing happens where the host connects none.
    void openChatRequested();
    void fullSizeRequested();
    void settingsRequested(const QString &tab);

private:
    int ownShareCount() const;
    DeviceMenus::Actions deviceActions();
    void follow(CallSession *session);

    QPointer<CallSession> m_session;
    bool m_isReacting = false;
    // The call dock's operations: the panel's controls look their own way
    // but do what the dock's do.
    CallDockModel m_controls;
    PlendixMenuHost m_menuHost;
    QList<QMetaObject::Connection> m_connections;
};
