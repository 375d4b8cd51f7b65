#pragma once

#include "links/DeepLinkFailure.h"
#include "links/DeepLinkRoute.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class AuthSession;
class CallSession;
class LinkNotices;
class WorkspaceStore;
class WorkspacesAPI;
struct Workspace;

// The links of the application's own schemes, from the desktop or from a
// second launch: each is parsed, held while the stored sign-in is being
// restored, and followed: a workspace is selected, a room joined, an instant
// room entered, the web application opened or the main window brought
// forward. A link that cannot be followed leaves a notice; a room link during
// a call offers to swap calls. Main thread only.
class DeepLinkIntake : public QObject
{
    Q_OBJECT

public:
    // The label of the notice action that redeems a link's sign-in ticket.
    static const QString kSignInWithLinkKey;

    struct Parts
    {
        AuthSession &session;
        WorkspacesAPI &api;
        WorkspaceStore &workspaces;
        CallSession &call;
        LinkNotices &notices;
        // Lower case, without "://".
        QSet<QString> schemes;
        // Web routes open below this address and nowhere else.
        QUrl webBaseURL;
    };

    // Every part must outlive the intake.
    explicit DeepLinkIntake(Parts parts, QObject *parent = nullptr);

    // The shell's hooks; a missing one does nothing.
    std::function<void()> bringMainWindowForward;
    // Tells presence the call's room is left; before the call is left.
    std::function<void()> leavePresence;
    std::function<void()> hideFloatingPanel;
    std::function<void(const QUrl &)> openInBrowser;

    // Links as received. Those of other schemes, or without one, are
    // skipped without a trace.
    void open(const QStringList &links);
    // Follows the link held during the restore, once signed in.
    void flushPendingDeepLink();
    // The restore ended signed out: a held link is dropped with a notice.
    void dropPendingDeepLink();
    const std::optional<DeepLink> &pendingDeepLink() const { return m_pending; }

    // Runs to the route's end; the notice shows how it went.
    QCoro::Task<> follow(DeepLinkRoute route);
    // Both as the log writes them: codes of instant rooms are never shown.
    static QString routeText(const DeepLinkRoute &route);
    static QString failureText(const DeepLinkFailure &failure);
    // The text of a refused link before its query, with what may be an
    // instant room's code hidden.
    static QString redactedLinkText(const QString &link);
    // The web application's address for a path: below the configured
    // address and nowhere else; none for a path that climbs out of it.
    static std::optional<QUrl> webAddress(const QUrl &base, const QString &path);

private:
    void handle(const QString &text);
    void follow(const DeepLink &link);
    void offerHandoff(const DeepLink &link);
    static QCoro::Task<> redeemAndFollow(QPointer<DeepLinkIntake> self, QString ticket, DeepLinkRoute route);
    static QCoro::Task<> following(QPointer<DeepLinkIntake> self, DeepLinkRoute route);
    static QCoro::Task<std::optional<Workspace>> findWorkspace(QPointer<DeepLinkIntake> self, QString id);
    static QCoro::Task<> joinAfterSelectingWorkspace(QPointer<DeepLinkIntake> self, QString workspaceId, QString roomId,
                                                     DeepLinkRoute route);
    void openWeb(const QString &path);
    void report(const DeepLinkFailure &failure, const DeepLinkRoute &route);
    void offerToSwapCalls(const DeepLinkRoute &route);
    void bringForward();

    Parts m_parts;
    std::optional<DeepLink> m_pending;
};
