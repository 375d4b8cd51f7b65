/*
 * Turns link texts into actions in the main window, the call or the browser. A text passes from
 * open through handle, which parses it and holds it while the session is being restored, to
 * follow, which either offers to sign in with its ticket or starts the coroutine that carries out
 * the route. The owner has to end a hold with flushPendingDeepLink or dropPendingDeepLink. The
 * coroutines take a QPointer to the intake and test it after a wait before touching members again.
 * Failures and choices reach the user through the shared notices, and log lines hide instant
 * codes.
 */
#include "shell/DeepLinkIntake.h"

#include "call/CallSession.h"
#include "foundation/Log.h"
#include "links/DeepLinkParser.h"
#include "links/LinkNotices.h"
#include "service/APIClient.h"
#include "service/APIError.h"
#include "service/AuthSession.h"
#include "service/WorkspacesAPI.h"
#include "workspace/WorkspaceStore.h"

#include <QDesktopServices>
#include <QRegularExpression>

#include <utility>
#include <variant>

const QString DeepLinkIntake::kSignInWithLinkKey = QStringLiteral("macApp.link.signInWithLink");

namespace {

void log(const QString &line)
{
    Log::write(Log::Category::link, line);
}

// The request's answer, or the failure its error stands for.
template<typename Answer>
QCoro::Task<std::variant<Answer, DeepLinkFailure>> answerOrFailure(QCoro::Task<Answer> request)
{
    // An exception from the request surfaces at the co_await and becomes the variant's second
    // alternative, so callers branch with get_if and need no try block. Only exceptions derived
    // from std::exception are converted.
    try {
        co_return co_await std::move(request);
    } catch (const std::exception &error) {
        co_return DeepLinkFailure::from(error);
    }
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A web path may name people, carry invitations or addresses: only its
// first segment, the part of the web application it opens, is kept, and
// only when it is a plain word.
QString webPathText(const QString &path)
{
    // At most 32 characters, lower-case letters and hyphens, starting with a letter. "/rooms/Ab12"
    // becomes "/rooms/<hidden>", while "/Team7/x" becomes "/<hidden>/<hidden>" because the capital
    // and the digit fail the pattern.
    static const QRegularExpression plainWord(QStringLiteral("^[a-z][a-z-]{0,31}$"));
    QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype index = 0; index < segments.size(); ++index) {
        if (index > 0 || !plainWord.match(segments.at(index)).hasMatch()) {
            segments[index] = QStringLiteral("<hidden>");
        }
    }
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

} // namespace

DeepLinkIntake::DeepLinkIntake(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
}

// Entries without a scheme, or with one that is not in schemes, are passed over without a log
// line. The lookup uses lower case, so the entries of schemes have to be lower case too.
void DeepLinkIntake::open(const QStringList &links)
{
    for (const QString &link : links) {
        const QString scheme = QUrl(link).scheme();
        if (!scheme.isEmpty() && m_parts.schemes.contains(scheme.toLower())) {
            handle(link);
        }
    }
}

void DeepLinkIntake::handle(const QString &text)
{
    // A text the parser refuses leaves only a redacted log line; the user sees no notice and the
    // window stays where it is.
    const std::optional<DeepLink> parsed = DeepLinkParser::parse(text, m_parts.schemes);
    if (!parsed) {
        log(QStringLiteral("rejected: ") + redactedLinkText(text));
        return;
    }
    if (m_parts.session.state().kind() == AuthState::Kind::restoring) {
        log(QStringLiteral("held until the session is restored: ") + routeText(parsed->route));
        // There is room for one link: a second one arriving during the restore replaces the first,
        // so only the latest is followed.
        m_pending = parsed;
        bringForward();
        return;
    }
    follow(*parsed);
}

void DeepLinkIntake::follow(const DeepLink &link)
{
    // A ticket signs in to whichever account it was made for, so a link from
    // anyone would sign the user in as its sender: it is redeemed only once
    // the user says so. Signed in, the ticket plays no part.
    if (link.handoffTicket && m_parts.session.state().kind() == AuthState::Kind::signedOut) {
        offerHandoff(link);
        return;
    }
    // The task is not awaited. It runs here up to its first suspension and continues from the
    // event loop, where the QPointer made from this tells it whether the intake still exists.
    following(this, link.route);
}

void DeepLinkIntake::offerHandoff(const DeepLink &link)
{
    log(routeText(link.route) + QStringLiteral(" waits for the user to sign in with the link"));
    const QPointer<DeepLinkIntake> self(this);
    // Ticket and route are copied because the notice's action can run long after the referenced
    // link is gone.
    const QString ticket = *link.handoffTicket;
    const DeepLinkRoute route = link.route;
    m_parts.notices.set(LinkNotice {DeepLinkFailure::of(DeepLinkFailure::Kind::signInRequired), kSignInWithLinkKey},
                        [self, ticket, route] {
                            if (self) {
                                redeemAndFollow(self, ticket, route);
                            }
                        });
    bringForward();
}

// A failed redemption is only logged and the route is followed all the same; an instant link, for
// one, then reports signInRequired if nobody is signed in. It calls following, not follow with the
// link, so the ticket is not offered a second time.
QCoro::Task<> DeepLinkIntake::redeemAndFollow(QPointer<DeepLinkIntake> self, QString ticket, DeepLinkRoute route)
{
    try {
        co_await self->m_parts.session.redeemHandoff(ticket);
    } catch (const std::exception &error) {
        log(QStringLiteral("handoff redeem failed: ") + QString::fromUtf8(error.what()));
    }
    if (self) {
        co_await following(self, route);
    }
}

// Call this once the session has left the restoring state: follow does not test for that state
// again, and it offers a ticket only when the state is signedOut.
void DeepLinkIntake::flushPendingDeepLink()
{
    if (!m_pending) {
        return;
    }
    // The slot is emptied before the link is followed, so a repeated call finds nothing and cannot
    // follow the same link twice.
    const DeepLink link = *std::exchange(m_pending, std::nullopt);
    log(QStringLiteral("following the held link: ") + routeText(link.route));
    follow(link);
}

// For a restore that ends without a session: the held link is given up and the user is told to
// sign in. With no link held, the current notice is left alone.
void DeepLinkIntake::dropPendingDeepLink()
{
    if (std::exchange(m_pending, std::nullopt)) {
        m_parts.notices.set(LinkNotice {DeepLinkFailure::of(DeepLinkFailure::Kind::signInRequired), std::nullopt});
    }
}

// Awaitable entry for a bare route. It bypasses the hold during a restore and the ticket offer,
// both of which belong to the path through handle.
QCoro::Task<> DeepLinkIntake::follow(DeepLinkRoute route)
{
    co_await following(this, std::move(route));
}

// Callers pass a live intake, and a QCoro task starts running at once, so self needs no test
// before the first co_await. After that it does.
QCoro::Task<> DeepLinkIntake::following(QPointer<DeepLinkIntake> self, DeepLinkRoute route)
{
    // A notice left by an earlier link must not stand beside the outcome of this one.
    self->m_parts.notices.clear();
    // This reference points into the intake, so after a co_await it may be used only once self has
    // been tested.
    Parts &parts = self->m_parts;
    if (const auto *bySlug = route.as<DeepLinkRoute::Workspace>()) {
        QCoro::Task<Workspace> request = parts.api.workspace(bySlug->slug);
        const std::variant<Workspace, DeepLinkFailure> answer = co_await answerOrFailure(std::move(request));
        if (!self) {
            co_return;
        }
        if (const auto *failed = std::get_if<DeepLinkFailure>(&answer)) {
            self->report(*failed, route);
            co_return;
        }
        co_await parts.workspaces.select(std::get<Workspace>(answer));
        if (self) {
            self->bringForward();
        }
    } else if (const auto *byId = route.as<DeepLinkRoute::WorkspaceById>()) {
        const std::optional<Workspace> found = co_await findWorkspace(self, byId->id);
        if (!self) {
            co_return;
        }
        // findWorkspace has already reloaded the list by now, so a missing id means that the
        // workspace is not among the user's own.
        if (!found) {
            self->report(DeepLinkFailure::of(DeepLinkFailure::Kind::noAccess), route);
            co_return;
        }
        co_await parts.workspaces.select(*found);
        if (self) {
            self->bringForward();
        }
    } else if (const auto *bySlugs = route.as<DeepLinkRoute::Room>()) {
        QCoro::Task<Room> request = parts.api.room(bySlugs->workspaceSlug, bySlugs->roomSlug);
        const std::variant<Room, DeepLinkFailure> answer = co_await answerOrFailure(std::move(request));
        if (!self) {
            co_return;
        }
        if (const auto *failed = std::get_if<DeepLinkFailure>(&answer)) {
            self->report(*failed, route);
            co_return;
        }
        const Room &room = std::get<Room>(answer);
        co_await joinAfterSelectingWorkspace(self, room.workspaceId, room.id, route);
    } else if (const auto *roomById = route.as<DeepLinkRoute::RoomById>()) {
        // Both ids are known from the link, so no request comes first, unlike the slug form above,
        // which has to ask the service for them.
        co_await joinAfterSelectingWorkspace(self, roomById->workspaceId, roomById->roomId, route);
    } else if (const auto *instant = route.as<DeepLinkRoute::Instant>()) {
        // Joining an instant room hands over the user's display name, so a signed-in state and a
        // user are both required before the call is asked.
        const std::optional<User> user = parts.session.state().user();
        if (parts.session.state().kind() != AuthState::Kind::signedIn || !user) {
            self->report(DeepLinkFailure::of(DeepLinkFailure::Kind::signInRequired), route);
            co_return;
        }
        const bool joined = co_await parts.call.joinInstantRoom(instant->code, user->displayName());
        if (self && !joined) {
            self->offerToSwapCalls(route);
        }
    } else if (const auto *web = route.as<DeepLinkRoute::Web>()) {
        self->openWeb(web->path);
    } else {
        // Home, and settings, which also only brings the main window forward.
        self->bringForward();
    }
}

// Looks through the workspaces already loaded and reloads them once only if the id is missing,
// which covers a workspace gained since the last load. An empty result means it was missing after
// the reload too, or the intake went away.
QCoro::Task<std::optional<Workspace>> DeepLinkIntake::findWorkspace(QPointer<DeepLinkIntake> self, QString id)
{
    // The captured references point to parameters kept in the coroutine frame, so they survive the
    // wait. The lambda dereferences self, so the second search has to follow the test after load.
    const auto find = [&self, &id]() -> std::optional<Workspace> {
        for (const Workspace &workspace : self->m_parts.workspaces.workspaces()) {
            if (workspace.id == id) {
                return workspace;
            }
        }
        return std::nullopt;
    };
    if (std::optional<Workspace> found = find()) {
        co_return found;
    }
    co_await self->m_parts.workspaces.load();
    if (!self) {
        co_return std::nullopt;
    }
    co_return find();
}

QCoro::Task<> DeepLinkIntake::joinAfterSelectingWorkspace(QPointer<DeepLinkIntake> self, QString workspaceId,
                                                          QString roomId, DeepLinkRoute route)
{
    const std::optional<Workspace> &selected = self->m_parts.workspaces.selected();
    // Selecting is skipped when the room's workspace is already the selected one.
    if (!selected || selected->id != workspaceId) {
        const std::optional<Workspace> found = co_await findWorkspace(self, workspaceId);
        if (!self) {
            co_return;
        }
        // A workspace that is not found does not stop the join: the selection stays as it is and
        // the call decides about the room.
        if (found) {
            co_await self->m_parts.workspaces.select(*found);
            if (!self) {
                co_return;
            }
        }
    }
    const bool joined = co_await self->m_parts.call.join(roomId);
    if (!self) {
        co_return;
    }
    if (joined) {
        co_await self->m_parts.call.messages()->loadChatHistory();
    } else {
        self->offerToSwapCalls(route);
    }
}

// A refused path is logged without its text and nothing opens. The openInBrowser hook, when set,
// takes the place of the desktop's own handler.
void DeepLinkIntake::openWeb(const QString &path)
{
    const std::optional<QUrl> address = webAddress(m_parts.webBaseURL, path);
    if (!address) {
        log(QStringLiteral("web path refused: it leads away from the web address"));
        return;
    }
    if (openInBrowser) {
        openInBrowser(*address);
    } else {
        QDesktopServices::openUrl(*address);
    }
}

std::optional<QUrl> DeepLinkIntake::webAddress(const QUrl &base, const QString &path)
{
    QString basePath = base.path();
    // A trailing slash is dropped so that joining does not double it: base path "/app/" and path
    // "/rooms/1" give "/app/rooms/1".
    if (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    QUrl target = base;
    target.setQuery(QString());
    target.setFragment(QString());
    target.setPath(basePath + path, QUrl::TolerantMode);
    // Dot segments have to be resolved before the prefix test: "/app/../x" starts with "/app/" as
    // text but normalises to "/x", which is refused.
    target = target.adjusted(QUrl::NormalizePathSegments);
    const bool isBelowBase = target.isValid() && target.scheme() == base.scheme() && target.host() == base.host()
        && target.port() == base.port() && target.userInfo().isEmpty()
        && (target.path() == basePath || target.path().startsWith(basePath + QLatin1Char('/')));
    // Plain http is accepted only for a loopback host. Testing the base is enough, as the target
    // must share its scheme, host and port.
    const bool isSafe = base.scheme() == QLatin1String("https")
        || (base.scheme() == QLatin1String("http") && APIClient::isLoopbackHost(base));
    if (!isBelowBase || !isSafe) {
        return std::nullopt;
    }
    return target;
}

void DeepLinkIntake::report(const DeepLinkFailure &failure, const DeepLinkRoute &route)
{
    log(routeText(route) + QStringLiteral(" failed: ") + failureText(failure));
    m_parts.notices.set(LinkNotice {failure, std::nullopt});
    bringForward();
}

// The notice's action leaves the current call and then follows the whole route again from the
// start, so slugs are resolved anew and a second refusal brings the same offer back.
void DeepLinkIntake::offerToSwapCalls(const DeepLinkRoute &route)
{
    log(routeText(route) + QStringLiteral(" refused: already in a call"));
    const QPointer<DeepLinkIntake> self(this);
    m_parts.notices.set(
        LinkNotice {DeepLinkFailure::of(DeepLinkFailure::Kind::alreadyInCall), LinkNotice::kLeaveAndJoinKey},
        [self, route] {
            if (!self) {
                return;
            }
            // Intake and route are passed as parameters, not captured: parameters are copied into
            // the coroutine frame, while captures live in the lambda object, which is destroyed at
            // the end of this statement although the task may still be suspended.
            [](QPointer<DeepLinkIntake> self, DeepLinkRoute route) -> QCoro::Task<> {
                // This has to precede leave, which forgets the grant that names the room to leave;
                // AppDelegate::leaving keeps the same order.
                if (self->leavePresence) {
                    self->leavePresence();
                }
                co_await self->m_parts.call.leave();
                if (!self) {
                    co_return;
                }
                if (self->hideFloatingPanel) {
                    self->hideFloatingPanel();
                }
                co_await following(self, route);
            }(self, route);
        });
    bringForward();
}

void DeepLinkIntake::bringForward()
{
    if (bringMainWindowForward) {
        bringMainWindowForward();
    }
}

QString DeepLinkIntake::routeText(const DeepLinkRoute &route)
{
    if (const auto *workspace = route.as<DeepLinkRoute::Workspace>()) {
        return QStringLiteral("workspace(slug: %1)").arg(quoted(workspace->slug));
    }
    if (const auto *byId = route.as<DeepLinkRoute::WorkspaceById>()) {
        return QStringLiteral("workspaceById(%1)").arg(quoted(byId->id));
    }
    if (const auto *room = route.as<DeepLinkRoute::Room>()) {
        return QStringLiteral("room(workspaceSlug: %1, roomSlug: %2)")
            .arg(quoted(room->workspaceSlug), quoted(room->roomSlug));
    }
    if (const auto *roomById = route.as<DeepLinkRoute::RoomById>()) {
        return QStringLiteral("roomById(workspaceId: %1, roomId: %2)")
            .arg(quoted(roomById->workspaceId), quoted(roomById->roomId));
    }
    if (route.as<DeepLinkRoute::Instant>()) {
        // The code alone lets anyone into the room.
        return QStringLiteral("instant(code: <hidden>)");
    }
    if (const auto *web = route.as<DeepLinkRoute::Web>()) {
        return QStringLiteral("web(path: %1)").arg(quoted(webPathText(web->path)));
    }
    return route.as<DeepLinkRoute::Settings>() ? QStringLiteral("settings") : QStringLiteral("home");
}

QString DeepLinkIntake::failureText(const DeepLinkFailure &failure)
{
    using Kind = DeepLinkFailure::Kind;
    switch (failure.kind) {
    case Kind::status: return QStringLiteral("status(%1)").arg(failure.statusCode);
    case Kind::message: return QStringLiteral("message(%1)").arg(quoted(failure.messageText));
    case Kind::signInRequired: return QStringLiteral("signInRequired");
    case Kind::noAccess: return QStringLiteral("noAccess");
    case Kind::notFound: return QStringLiteral("notFound");
    case Kind::instantNotFound: return QStringLiteral("instantNotFound");
    case Kind::notARoomLink: return QStringLiteral("notARoomLink");
    case Kind::alreadyInCall: return QStringLiteral("alreadyInCall");
    case Kind::couldNotOpen: return QStringLiteral("couldNotOpen");
    }
    return QStringLiteral("couldNotOpen");
}

QString DeepLinkIntake::redactedLinkText(const QString &link)
{
    // The query can carry a sign-in ticket, the fragment anything.
    QString text = link.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    const qsizetype pathStart = text.indexOf(QLatin1String("://"));
    QStringList segments = text.mid(pathStart < 0 ? 0 : pathStart + 3).split(QLatin1Char('/'));
    // Stops one short of the end because each step looks at the following segment; a lone segment
    // is never examined.
    for (qsizetype index = 0; index + 1 < segments.size(); ++index) {
        if (segments.at(index) == QLatin1String("i") && !segments.at(index + 1).isEmpty()) {
            segments[index + 1] = QStringLiteral("<hidden>");
        }
    }
    return (pathStart < 0 ? QString() : text.left(pathStart + 3)) + segments.join(QLatin1Char('/'));
}
