#pragma once

#include "service/Room.h"
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

// The room settings dialog's general form and danger zone. It shows and acts
// on the store's current version of the room, so saves and pushed changes
// appear at once.
class RoomSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkspaceScreenModel *screen READ screen WRITE setScreen NOTIFY roomChanged)
    // Set once, when the dialog opens: seeds the two fields.
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString slug READ slug WRITE setSlug NOTIFY slugChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY formChanged)
    Q_PROPERTY(bool slugDiffers READ slugDiffers NOTIFY formChanged)
    // Empty without a selected workspace.
    Q_PROPERTY(QString slugHelperText READ slugHelperText NOTIFY formChanged)
    Q_PROPERTY(bool hasInviteCode READ hasInviteCode NOTIFY formChanged)
    Q_PROPERTY(bool isConfirmingDelete READ isConfirmingDelete NOTIFY deleteStateChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY deleteStateChanged)
    Q_PROPERTY(QString deleteError READ deleteError NOTIFY deleteStateChanged)

public:
    explicit RoomSettingsModel(QObject *parent = nullptr);

    // Something changed once both ends are trimmed of spaces and tabs, and
    // neither field is empty then.
    static bool canSave(const QString &name, const QString &slug, const Room &current);

    WorkspaceScreenModel *screen() const { return m_screen; }
    void setScreen(WorkspaceScreenModel *screen);
    const QString &roomId() const { return m_room.id; }
    void setRoomId(const QString &roomId);
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QString &slug() const { return m_slug; }
    void setSlug(const QString &slug);
    const QString &saveError() const { return m_saveError; }
    bool isSaving() const { return m_isSaving; }
    bool canSave() const { return canSave(m_name, m_slug, current()); }
    bool slugDiffers() const;
    QString slugHelperText() const;
    bool hasInviteCode() const { return current().inviteCode.has_value(); }
    bool isConfirmingDelete() const { return m_isConfirmingDelete; }
    bool isDeleting() const { return m_isDeleting; }
    const QString &deleteError() const { return m_deleteError; }

    // The store's version of the room, else the room as it was when opened.
    Room current() const;

    Q_INVOKABLE void save();
    Q_INVOKABLE void askToDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void close();

signals:
    void roomChanged();
    void nameChanged();
    void slugChanged();
    void saveErrorChanged();
    void isSavingChanged();
    void formChanged();
    void deleteStateChanged();

private:
    static QCoro::Task<> sendSave(QPointer<RoomSettingsModel> self, QPointer<WorkspaceStore> store, Room room,
                                  std::optional<QString> name, std::optional<QString> slug);
    static QCoro::Task<> sendDelete(QPointer<RoomSettingsModel> self, QPointer<WorkspaceStore> store, Room room);
    WorkspaceStore *store() const;
    QString text(const QString &key) const;
    void setSaveError(const QString &error);

    QPointer<WorkspaceScreenModel> m_screen;
    Room m_room;
    QString m_name;
    QString m_slug;
    QString m_saveError;
    bool m_isSaving = false;
    bool m_isConfirmingDelete = false;
    bool m_isDeleting = false;
    QString m_deleteError;
};
