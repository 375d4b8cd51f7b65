#pragma once

#include "call/CallSession.h"
#include "share/ScreenShare.h"
#include "ui/callwindow/DeviceMenus.h"
#include "ui/kit/PlendixMenu.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class Localization;

// What the call dock shows of the call engine, and what its controls do.
// Every control reads the engine afresh; the dock keeps no state of the call.
class CallDockModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // Each control as {icon, label, isActive, isDanger, isDisabled, badge}; a
    // plain value, so the views read its fields as they stand.
    Q_PROPERTY(QVariant microphone READ microphone NOTIFY changed)
    Q_PROPERTY(QVariant camera READ camera NOTIFY changed)
    Q_PROPERTY(QVariant screenShare READ screenShare NOTIFY changed)
    Q_PROPERTY(QVariant draw READ draw NOTIFY changed)
    Q_PROPERTY(QVariant hand READ hand NOTIFY changed)
    Q_PROPERTY(QVariant chat READ chat NOTIFY changed)
    Q_PROPERTY(QVariant record READ record NOTIFY changed)
    Q_PROPERTY(QVariant lock READ lock NOTIFY changed)
    Q_PROPERTY(bool showsDraw READ showsDraw NOTIFY changed)
    Q_PROPERTY(bool showsRecord READ showsRecord NOTIFY changed)
    Q_PROPERTY(bool showsLock READ showsLock NOTIFY changed)
    Q_PROPERTY(bool hasLocalShares READ hasLocalShares NOTIFY changed)
    Q_PROPERTY(int peopleCount READ peopleCount NOTIFY changed)
    Q_PROPERTY(QString peopleLabel READ peopleLabel NOTIFY changed)
    Q_PROPERTY(bool isDrawingEnabled READ isDrawingEnabled NOTIFY changed)

public:
    // Everything of the engine the dock's looks depend on.
    struct State
    {
        bool isMicrophoneEnabled = false;
        bool isCameraEnabled = false;
        bool isHandRaised = false;
        bool isDrawingEnabled = false;
        bool hasShareOnStage = false;
        bool isRecording = false;
        bool isChangingRecording = false;
        bool isCallLocked = false;
        bool isChangingLock = false;
        bool canRecord = false;
        bool canLock = false;
        int unreadCount = 0;
        int peopleCount = 0;
        int localShareCount = 0;
        int publishedCount = 0;
    };

    struct Control
    {
        QString icon;
        QString label;
        bool isActive = false;
        bool isDanger = false;
        bool isDisabled = false;
        QString badge;

        bool operator==(const Control &) const = default;
        QVariantMap toMap() const;
    };

    struct Controls
    {
        Control microphone;
        Control camera;
        Control screenShare;
        Control draw;
        Control hand;
        Control chat;
        Control record;
        Control lock;
    };

    struct ShareMenuActions
    {
        std::function<void(const QString &shareId)> stop;
        std::function<void()> shareAnother;
        std::function<void()> stopAll;
    };

    // The most shares one user can publish at once.
    static constexpr int kMostShares = 3;
    // Unread counts above it show as it, without a plus.
    static constexpr int kLargestBadgeCount = 99;

    explicit CallDockModel(QObject *parent = nullptr);

    static Controls controls(const State &state, const Localization &localization);
    // The engine's shares that are the user's own live ones, in the engine's
    // order.
    static QList<ScreenShare> localShares(const QList<ScreenShare> &shares, const QStringList &publishedIds);
    static QString shareLabel(const ScreenShare &share, qsizetype position, const Localization &localization);
    static QList<PlendixMenuItem> shareMenuItems(const QList<ScreenShare> &localShares, int publishedCount,
                                                 const Localization &localization, const ShareMenuActions &actions);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    State state() const;

    QVariant microphone() const { return m_controls.microphone.toMap(); }
    QVariant camera() const { return m_controls.camera.toMap(); }
    QVariant screenShare() const { return m_controls.screenShare.toMap(); }
    QVariant draw() const { return m_controls.draw.toMap(); }
    QVariant hand() const { return m_controls.hand.toMap(); }
    QVariant chat() const { return m_controls.chat.toMap(); }
    QVariant record() const { return m_controls.record.toMap(); }
    QVariant lock() const { return m_controls.lock.toMap(); }
    bool showsDraw() const { return m_state.hasShareOnStage; }
    bool showsRecord() const { return m_state.canRecord; }
    bool showsLock() const { return m_state.canLock; }
    bool hasLocalShares() const { return m_state.localShareCount > 0; }
    int peopleCount() const { return m_state.peopleCount; }
    QString peopleLabel() const;
    bool isDrawingEnabled() const { return m_state.isDrawingEnabled; }

    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void presentSharePicker();
    // Turns drawing on only while a share is on the stage; answers whether
    // the drawing tools should now be open.
    Q_INVOKABLE bool toggleDrawing();
    Q_INVOKABLE void stopDrawing();
    Q_INVOKABLE void toggleHand();
    Q_INVOKABLE void react(const QString &emoji);
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void toggleLock();
    Q_INVOKABLE void stopShare(const QString &shareId);
    Q_INVOKABLE void stopAllShares();

    // The menus open above the anchor.
    Q_INVOKABLE void popUpMicrophoneMenu(QQuickItem *anchor);
    Q_INVOKABLE void popUpCameraMenu(QQuickItem *anchor);
    Q_INVOKABLE void popUpShareMenu(QQuickItem *anchor);

    // The engine's menus as they stand now.
    QList<PlendixMenuItem> microphoneMenu();
    QList<PlendixMenuItem> cameraMenu();
    QList<PlendixMenuItem> shareMenu();
    PlendixMenuHost &menuHost() { return m_menuHost; }

signals:
    void sessionChanged();
    void changed();
    // The host opens the settings window at that tab ("devices", "camera").
    void settingsRequested(const QString &tab);

private:
    void rebuildControls();
    DeviceMenus::Actions deviceActions();

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    State m_state;
    Controls m_controls;
    PlendixMenuHost m_menuHost;
};
