#pragma once

#include "call/CallSession.h"
#include "call/DeviceKind.h"
#include "platform/devices/DeviceOption.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What the device cards show of the call engine: a picker's rows for each
// kind, the saved choice of each, the mirror and push-to-talk flags and the
// engine's device notice. The cards own nothing: every choice goes to the
// engine, which saves it and applies it to a running call or keeps it for
// the next. A picker's value is null for the system default, else a device
// id.
class DeviceCardsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QVariantList microphoneOptions READ microphoneOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList speakerOptions READ speakerOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList cameraOptions READ cameraOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariant microphoneSelection READ microphoneSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariant speakerSelection READ speakerSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariant cameraSelection READ cameraSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString deviceNotice READ deviceNotice NOTIFY deviceNoticeChanged)
    Q_PROPERTY(bool isMirrored READ isMirrored WRITE setMirrored NOTIFY flagsChanged)
    Q_PROPERTY(bool isPushToTalkEnabled READ isPushToTalkEnabled WRITE setPushToTalkEnabled NOTIFY flagsChanged)

public:
    explicit DeviceCardsModel(QObject *parent = nullptr);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);

    // The system-default row, then every device in the catalogue's order under
    // its own name: the default device is listed twice, so it can be chosen
    // either way.
    static QVariantList options(const QList<DeviceOption> &devices, const QString &systemDefaultTitle);
    // Null for none.
    static QVariant value(const std::optional<QString> &id);
    // None for null (or anything but a text).
    static std::optional<QString> deviceId(const QVariant &value);

    QVariantList microphoneOptions() const { return optionsOf(DeviceKind::microphone); }
    QVariantList speakerOptions() const { return optionsOf(DeviceKind::speaker); }
    QVariantList cameraOptions() const { return optionsOf(DeviceKind::camera); }
    QVariant microphoneSelection() const { return selectionOf(DeviceKind::microphone); }
    QVariant speakerSelection() const { return selectionOf(DeviceKind::speaker); }
    QVariant cameraSelection() const { return selectionOf(DeviceKind::camera); }
    QString deviceNotice() const { return m_session ? m_session->ownMedia()->deviceNotice() : QString(); }
    bool isMirrored() const;
    void setMirrored(bool isMirrored);
    bool isPushToTalkEnabled() const;
    void setPushToTalkEnabled(bool isEnabled);

    // kind: "microphone", "speaker" or "camera". Every choice reaches the
    // engine, even one equal to the saved value.
    Q_INVOKABLE void choose(const QString &kind, const QVariant &value);

signals:
    void sessionChanged();
    void optionsChanged();
    void selectionChanged();
    void deviceNoticeChanged();
    void flagsChanged();

private:
    QVariantList optionsOf(DeviceKind kind) const;
    QVariant selectionOf(DeviceKind kind) const;

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_connections;
};
