#pragma once

#include "ui/workspacewindow/CopyFeedback.h"
#include "ui/workspacewindow/RoomSettingsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

#include <memory>

// The room settings dialog's invite section: the invite link with the time
// it has left, copying it, a new code after a warning, and more time. A
// refused request says so under the buttons: someone revoking a leaked link
// must not believe it dead when it is not.
class RoomInviteModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RoomSettingsModel *settings READ settings WRITE setSettings NOTIFY roomChanged)
    Q_PROPERTY(QString inviteLink READ inviteLink NOTIFY roomChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY roomChanged)
    Q_PROPERTY(bool didCopy READ didCopy NOTIFY didCopyChanged)
    Q_PROPERTY(bool isConfirmingRegenerate READ isConfirmingRegenerate NOTIFY stateChanged)
    Q_PROPERTY(bool isRegenerating READ isRegenerating NOTIFY stateChanged)
    Q_PROPERTY(bool isExtending READ isExtending NOTIFY stateChanged)
    // Empty while the last request went through.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    explicit RoomInviteModel(QObject *parent = nullptr);

    RoomSettingsModel *settings() const { return m_settings; }
    void setSettings(RoomSettingsModel *settings);
    QString inviteLink() const;
    QString expiryText() const;
    bool didCopy() const { return m_copyFeedback && m_copyFeedback->didCopy(); }
    bool isConfirmingRegenerate() const { return m_isConfirmingRegenerate; }
    bool isRegenerating() const { return m_isRegenerating; }
    bool isExtending() const { return m_isExtending; }
    const QString &error() const { return m_error; }

    Q_INVOKABLE void copy();
    Q_INVOKABLE void extend();
    Q_INVOKABLE void askToRegenerate();
    Q_INVOKABLE void cancelRegenerate();
    Q_INVOKABLE void regenerate();

signals:
    void roomChanged();
    void didCopyChanged();
    void stateChanged();

private:
    enum class Request { extend, regenerate };

    static QCoro::Task<> send(QPointer<RoomInviteModel> self, QPointer<WorkspaceScreenInputs> inputs, Request request,
                              QString roomId);
    WorkspaceScreenInputs *inputs() const;
    void finish(Request request, bool failed);

    QPointer<RoomSettingsModel> m_settings;
    std::unique_ptr<CopyFeedback> m_copyFeedback;
    bool m_isConfirmingRegenerate = false;
    bool m_isRegenerating = false;
    bool m_isExtending = false;
    QString m_error;
};
