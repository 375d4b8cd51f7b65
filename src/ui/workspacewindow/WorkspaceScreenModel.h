#pragma once

#include "links/DeepLinkRoute.h"
#include "service/Room.h"
#include "service/Workspace.h"
#include "transcripts/Transcript.h"
#include "ui/workspacewindow/NavigationGuard.h"
#include "ui/workspacewindow/RoomCellsModel.h"
#include "ui/workspacewindow/WorkspaceListModel.h"
#include "ui/workspacewindow/WorkspaceScreenInputs.h"
#include "workspace/PresenceStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

#include <optional>

// The workspace screen's view state and its operations. One is made each
// time the screen is shown, so its state starts afresh; what it reads lives
// in the inputs, and what its operations change lands there too.
class WorkspaceScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkspaceScreenInputs *inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
    // "workspaces" or "transcripts".
    Q_PROPERTY(QString sidebarBody READ sidebarBody NOTIFY sidebarBodyChanged)
    Q_PROPERTY(bool isNamingRoom READ isNamingRoom WRITE setNamingRoom NOTIFY isNamingRoomChanged)
    Q_PROPERTY(bool isJoiningByLink READ isJoiningByLink WRITE setJoiningByLink NOTIFY isJoiningByLinkChanged)
    Q_PROPERTY(bool isNamingWorkspace READ isNamingWorkspace WRITE setNamingWorkspace NOTIFY isNamingWorkspaceChanged)
    Q_PROPERTY(bool hasPendingNavigation READ hasPendingNavigation NOTIFY hasPendingNavigationChanged)
    // Empty while no room's settings are open.
    Q_PROPERTY(QString editingRoomId READ editingRoomId NOTIFY editingRoomIdChanged)
    // The transcript detail shows only while a workspace is selected.
    Q_PROPERTY(bool showsTranscriptDetail READ showsTranscriptDetail NOTIFY openedTranscriptChanged)
    Q_PROPERTY(WorkspaceListModel *workspaceRows READ workspaceRows CONSTANT)
    Q_PROPERTY(RoomCellsModel *roomCells READ roomCells CONSTANT)
    // What the screen shows of its inputs; all move together.
    Q_PROPERTY(QString workspaceName READ workspaceName NOTIFY displayChanged)
    Q_PROPERTY(QString workspaceSlug READ workspaceSlug NOTIFY displayChanged)
    // Empty while none is selected.
    Q_PROPERTY(QString selectedWorkspaceId READ selectedWorkspaceId NOTIFY displayChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY displayChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY displayChanged)
    Q_PROPERTY(QUrl userAvatarURL READ userAvatarURL NOTIFY displayChanged)
    Q_PROPERTY(bool canManage READ canManage NOTIFY displayChanged)
    Q_PROPERTY(bool isLoadingRooms READ isLoadingRooms NOTIFY displayChanged)
    Q_PROPERTY(bool showsCallNotice READ showsCallNotice NOTIFY displayChanged)
    Q_PROPERTY(QString callNoticeMessage READ callNoticeMessage NOTIFY displayChanged)
    // A room clicked while knocking on another: the notice that offers to switch.
    Q_PROPERTY(bool showsKnockSwitch READ showsKnockSwitch NOTIFY knockSwitchChanged)
    Q_PROPERTY(QString knockSwitchTitle READ knockSwitchTitle NOTIFY knockSwitchChanged)
    Q_PROPERTY(QString knockSwitchMessage READ knockSwitchMessage NOTIFY knockSwitchChanged)

public:
    enum class SidebarBody { workspaces, transcripts };
    enum class KnockState { waiting, unanswered };

    explicit WorkspaceScreenModel(QObject *parent = nullptr);

    WorkspaceScreenInputs *inputs() const { return m_inputs; }
    // Set once, when the screen is built.
    void setInputs(WorkspaceScreenInputs *inputs);

    QString sidebarBody() const;
    bool isNamingRoom() const { return m_isNamingRoom; }
    void setNamingRoom(bool naming);
    bool isJoiningByLink() const { return m_isJoiningByLink; }
    void setJoiningByLink(bool joining);
    bool isNamingWorkspace() const { return m_isNamingWorkspace; }
    void setNamingWorkspace(bool naming);
    bool hasPendingNavigation() const { return m_guard.hasPending(); }
    const QString &editingRoomId() const { return m_editingRoomId; }
    const std::optional<Transcript> &openedTranscript() const { return m_openedTranscript; }
    bool showsTranscriptDetail() const { return m_openedTranscript && m_selectedWorkspaceId; }
    WorkspaceListModel *workspaceRows() { return &m_workspaceRows; }
    RoomCellsModel *roomCells() { return &m_roomCells; }

    QString workspaceName() const;
    QString workspaceSlug() const;
    QString selectedWorkspaceId() const { return m_selectedWorkspaceId.value_or(QString()); }
    QString userDisplayName() const;
    QString userEmail() const;
    QUrl userAvatarURL() const;
    bool canManage() const;
    // Until the first answer about the rooms, the overview says that they
    // are on their way rather than showing a workspace without rooms.
    bool isLoadingRooms() const;
    bool showsCallNotice() const;
    QString callNoticeMessage() const;
    bool showsKnockSwitch() const { return !m_knockSwitchRoomId.isEmpty(); }
    QString knockSwitchTitle() const;
    QString knockSwitchMessage() const;

    // Resolves a room route and hands the room to the shell; the text of the
    // failure, or none once the room was handed on.
    QCoro::Task<std::optional<QString>> open(DeepLinkRoute route);
    // None once created, else the text to show in the dialog.
    QCoro::Task<std::optional<QString>> createRoom(QString name, QString slug);
    QCoro::Task<std::optional<QString>> createWorkspace(QString name, QString slug);
    std::optional<KnockState> knockState(const Room &room) const;
    // The store's room of that id, as it is now.
    std::optional<Room> roomWithId(const QString &roomId) const;
    QList<RoomOccupant> occupants(const Room &room) const;

    Q_INVOKABLE void selectWorkspace(const QString &workspaceId);
    Q_INVOKABLE void openWorkspaceSettings();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void showTranscripts();
    void openTranscript(const Transcript &transcript);
    Q_INVOKABLE void closeTranscript();
    Q_INVOKABLE void backToWorkspaces();
    Q_INVOKABLE void confirmLeave();
    Q_INVOKABLE void cancelLeave();
    Q_INVOKABLE void dismissCallNotice();
    Q_INVOKABLE void openRoom(const QString &roomId);
    Q_INVOKABLE void stopWaiting();
    Q_INVOKABLE void switchKnockedRoom();
    Q_INVOKABLE void dismissKnockSwitch();
    Q_INVOKABLE void togglePin(const QString &roomId);
    Q_INVOKABLE void openRoomSettings(const QString &roomId);
    Q_INVOKABLE void closeRoomSettings();
    Q_INVOKABLE void runMenuCommand(const QString &roomId, int command);

signals:
    void inputsChanged();
    void sidebarBodyChanged();
    void isNamingRoomChanged();
    void isJoiningByLinkChanged();
    void isNamingWorkspaceChanged();
    void hasPendingNavigationChanged();
    void editingRoomIdChanged();
    void openedTranscriptChanged();
    void displayChanged();
    void knockSwitchChanged();
    // A text for the screen reader to speak, as the sidebar switches what it lists.
    void announcement(const QString &text);

private:
    static QCoro::Task<std::optional<QString>> resolveAndOpen(QPointer<WorkspaceScreenInputs> inputs,
                                                              DeepLinkRoute route);
    static QCoro::Task<std::optional<QString>> joinInstant(QPointer<WorkspaceScreenInputs> inputs, QString code);
    static QCoro::Task<std::optional<QString>> sendCreateRoom(QPointer<WorkspaceScreenInputs> inputs, QString name,
                                                              QString slug);
    static QCoro::Task<std::optional<QString>> sendCreateWorkspace(QPointer<WorkspaceScreenInputs> inputs, QString name,
                                                                   std::optional<QString> slug);

    void followInputs();
    void followSelection();
    void rebuildRoomCells();
    void followPresence();
    bool presenceDiffers(const QString &roomId) const;
    void rememberShownPresence();
    QList<RoomCell> buildRoomCells() const;
    RoomCell roomCellFor(const Room &room) const;
    std::optional<QString> shareLink(const Room &room) const;
    QVariantList menuEntries(const RoomCell &cell) const;
    bool isInCall() const;
    QString text(const QString &key) const;
    void setSidebarBody(SidebarBody body);
    void setEditingRoomId(const QString &roomId);
    void setOpenedTranscript(const std::optional<Transcript> &transcript);
    void setKnockSwitchRoomId(const QString &roomId);

    QPointer<WorkspaceScreenInputs> m_inputs;
    SidebarBody m_sidebarBody = SidebarBody::workspaces;
    bool m_isNamingRoom = false;
    bool m_isJoiningByLink = false;
    bool m_isNamingWorkspace = false;
    NavigationGuard m_guard;
    QString m_editingRoomId;
    std::optional<Transcript> m_openedTranscript;
    QString m_knockSwitchRoomId;
    std::optional<QString> m_selectedWorkspaceId;
    WorkspaceListModel m_workspaceRows;
    RoomCellsModel m_roomCells;
    // The presence the room cells were last built from.
    PresenceStore::Occupants m_shownOccupants;
    PresenceStore::People m_shownPeople;
};
