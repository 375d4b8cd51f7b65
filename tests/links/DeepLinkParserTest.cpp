/*
 * Checks how links and pasted text turn into routes, using tables of inputs and expected results.
 * The first test runs full links through parse and compares both the route and the hand-off
 * ticket. The second runs pasted text through roomRoute, which also takes web addresses and bare
 * paths but yields a route only when it leads to a room. Both tables pass the same fixed scheme
 * set, while the last test leaves that argument out and relies on the schemes of the build.
 */
#include "links/DeepLinkParser.h"
#include "foundation/BuildConfig.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Route = DeepLinkRoute;

const QSet<QString> kSchemes {QStringLiteral("plendix"), QStringLiteral("plendix-dev")};

// Takes the slugs as they read after percent-decoding: the row for "acme%20co" expects room("acme
// co", ...).
Route room(const char *workspace, const char *roomSlug)
{
    return Route {Route::Room {QString::fromUtf8(workspace), QString::fromUtf8(roomSlug)}};
}

// Takes the path with its leading slash and its escapes still encoded, unlike the slugs given to
// room().
Route web(const char *path)
{
    return Route {Route::Web {QString::fromUtf8(path)}};
}

const Route kHome {Route::Home {}};
const Route kSettings {Route::Settings {}};

// Turns a route into text so that a failed comparison prints something readable. The final else
// branch takes whatever the earlier ones do not name, so a new alternative of the variant needs
// its own branch or it would print as "settings".
std::string describe(const std::optional<Route> &route)
{
    if (!route) {
        return "none";
    }
    return std::visit(
        [](const auto &r) -> std::string {
            using Case = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Case, Route::Room>) {
                return "room(" + r.workspaceSlug.toStdString() + ", " + r.roomSlug.toStdString() + ")";
            } else if constexpr (std::is_same_v<Case, Route::RoomById>) {
                return "roomById(" + r.workspaceId.toStdString() + ", " + r.roomId.toStdString() + ")";
            } else if constexpr (std::is_same_v<Case, Route::Instant>) {
                return "instant(" + r.code.toStdString() + ")";
            } else if constexpr (std::is_same_v<Case, Route::Web>) {
                return "web(" + r.path.toStdString() + ")";
            } else if constexpr (std::is_same_v<Case, Route::Workspace>) {
                return "workspace(" + r.slug.toStdString() + ")";
            } else if constexpr (std::is_same_v<Case, Route::WorkspaceById>) {
                return "workspaceById(" + r.id.toStdString() + ")";
            } else if constexpr (std::is_same_v<Case, Route::Home>) {
                return "home";
            } else {
                return "settings";
            }
        },
        route->value);
}

TEST(DeepLinkParser, ParsesEveryRouteOfTheGrammar)
{
    struct Case
    {
        const char *link;
        std::optional<Route> route; // none: no link at all
        // Rows that leave this out expect the link to carry no ticket.
        std::optional<QString> ticket = std::nullopt;
    };
    // The rows pin down the order of the steps. Empty segments vanish, so "////r//acme//lobby"
    // still gives r, acme, lobby. Splitting comes before decoding, so "r/a%2Fb/c" is a room with
    // the slugs "a/b" and "c" and not a path of four segments. An escape that cannot be decoded,
    // such as "%zz", stays as written. A path that fits no route falls back to web, which drops
    // the query and keeps the escapes.
    const Case cases[] = {
        {"plendix://", kHome},
        {"plendix:///", kHome},
        {"plendix://///#r/a/b", kHome},
        {"plendix://home/more/segments", kHome},
        {"plendix://settings", kSettings},
        {"plendix://settings/audio", kSettings},
        {"plendix://i/abc", Route {Route::Instant {QStringLiteral("abc")}}},
        {"plendix://r/acme/lobby", room("acme", "lobby")},
        {"plendix://r/acme/lobby/", room("acme", "lobby")},
        {"plendix:////r//acme//lobby", room("acme", "lobby")},
        {"PLENDIX://r/acme/lobby", room("acme", "lobby")},
        {"Plendix-Dev://r/acme/lobby", room("acme", "lobby")},
        {"plendix://r/acme%20co/big%20room", room("acme co", "big room")},
        {"plendix://r/acme/%zz", room("acme", "%zz")},
        {"plendix://r/acme/%C3", room("acme", "%C3")},
        {"plendix://w/acme", Route {Route::Workspace {QStringLiteral("acme")}}},
        {"plendix://workspaces/W1", Route {Route::WorkspaceById {QStringLiteral("W1")}}},
        {"plendix://workspaces/W1/rooms/R1", Route {Route::RoomById {QStringLiteral("W1"), QStringLiteral("R1")}}},
        // The rest of the link keeps its letter case: "R" is no keyword.
        {"plendix://R/acme/lobby", web("/R/acme/lobby")},
        {"plendix://r/acme", web("/r/acme")},
        {"plendix://r/a/b/c", web("/r/a/b/c")},
        {"plendix://i/a/b", web("/i/a/b")},
        {"plendix://w/a/b", web("/w/a/b")},
        {"plendix://workspaces/W1/rooms", web("/workspaces/W1/rooms")},
        {"plendix://workspaces/W1/members/R1", web("/workspaces/W1/members/R1")},
        {"plendix://workspaces/W1/rooms/R1/x", web("/workspaces/W1/rooms/R1/x")},
        {"plendix:////billing/plan?x=1", web("/billing/plan")},
        {"plendix://billing%20page", web("/billing%20page")},
        // Dot segments would climb to a neighbouring endpoint once they are a
        // REST path, so they never become payloads.
        {"plendix://r/../lobby", web("/r/../lobby")},
        {"plendix://r/acme/%2E%2E", web("/r/acme/%2E%2E")},
        {"plendix://i/.", web("/i/.")},
        {"plendix://workspaces/W1/rooms/..", web("/workspaces/W1/rooms/..")},
        {"plendix://i/..%2F..%2Frooms%2FR%2Flock%3F", Route {Route::Instant {QStringLiteral("../../rooms/R/lock?")}}},
        {"plendix://r/a%2Fb/c", room("a/b", "c")},
        // Not links of ours.
        {"https://r/acme/lobby", std::nullopt},
        {"plendix:r/acme/lobby", std::nullopt},
        {"plendix:/r/acme/lobby", std::nullopt},
        {"plendixx://r/a/b", std::nullopt},
        {"", std::nullopt},
        // Another address anywhere after the scheme refuses the whole link.
        {"plendix://r/a/b?next=https://evil.example", std::nullopt},
        {"plendix://https://evil.example/r/a/b", std::nullopt},
        // Hand-off tickets: first keyed piece with a value, "+" is a space.
        {"plendix://r/a/b?handoff=T1", room("a", "b"), QStringLiteral("T1")},
        {"plendix://?handoff=T+2%21", kHome, QStringLiteral("T 2!")},
        {"plendix://home?handoff&handoff=&handoff=T3&handoff=T4", kHome, QStringLiteral("T3")},
        {"plendix://home?x=1&&handoff=%zz", kHome, QStringLiteral("%zz")},
        {"plendix://home?Handoff=T5", kHome},
        {"plendix://home?%68andoff=T6", kHome},
        {"plendix://home#handoff=T7", kHome},
        {"plendix://home?a=1#handoff=T8", kHome},
    };
    for (const Case &c : cases) {
        const std::optional<DeepLink> link = DeepLinkParser::parse(QString::fromUtf8(c.link), kSchemes);
        // Folds a refused link into an empty route, so the same two comparisons serve the rows
        // that expect no link at all.
        const std::optional<Route> route = link ? std::optional(link->route) : std::nullopt;
        // The text comparison gives the readable message, and the next one compares the routes
        // themselves. Both are EXPECT, so one bad row does not hide the rows after it.
        EXPECT_EQ(describe(route), describe(c.route)) << c.link;
        EXPECT_EQ(route, c.route) << c.link;
        // A refused link has no ticket to read, and dereferencing the empty optional would be
        // undefined.
        if (link) {
            EXPECT_EQ(link->handoffTicket, c.ticket) << c.link;
        }
    }
}

// Links that parse accepts as home, settings, workspace or web routes must give nothing here,
// since they lead to no room.
TEST(DeepLinkParser, FindsOnlyRoomRoutesInPastedText)
{
    struct Case
    {
        const char *pasted;
        std::optional<Route> route;
    };
    // Surrounding white space is ignored, and so are the host and port of a web address. Escapes
    // are decoded exactly once: "acme%2520co" becomes "acme%20co", not "acme co". Dot segments are
    // refused in encoded form too, as "/r/%2E%2E/x" shows, but an encoded slash inside a segment
    // remains part of the payload.
    const Case cases[] = {
        {"  \n plendix://r/acme/lobby?handoff=T1 \t\n", room("acme", "lobby")},
        {"plendix://i/abc", Route {Route::Instant {QStringLiteral("abc")}}},
        {"plendix://workspaces/W1/rooms/R1", Route {Route::RoomById {QStringLiteral("W1"), QStringLiteral("R1")}}},
        {"plendix://w/acme", std::nullopt},
        {"plendix://settings", std::nullopt},
        {"plendix://billing", std::nullopt},
        {"plendix://r/a/b?x=https://evil", std::nullopt},
        // A web address of any host whose path follows the grammar.
        {"https://app.example.com/r/acme/lobby?utm=1#x", room("acme", "lobby")},
        {"http://elsewhere.example:8080/r/acme/lobby/", room("acme", "lobby")},
        {"HTTPS://other.example/workspaces/W1/rooms/R1",
         Route {Route::RoomById {QStringLiteral("W1"), QStringLiteral("R1")}}},
        {"https://app.example.com/r/a%2Fb/c", room("a/b", "c")},
        {"https://app.example.com/r/acme%2520co/x", room("acme%20co", "x")},
        {"https://app.example.com/i/..%2F..%2Frooms%2FR%2Flock%3F",
         Route {Route::Instant {QStringLiteral("../../rooms/R/lock?")}}},
        {"https://app.example.com/r/%2E%2E/x", std::nullopt},
        {"https://app.example.com/w/acme", std::nullopt},
        {"https://app.example.com/", std::nullopt},
        {"ftp://app.example.com/r/a/b", std::nullopt},
        {"file:///r/a/b", std::nullopt},
        // A bare path: a query stays part of its last segment.
        {"/r/acme/lobby", room("acme", "lobby")},
        {"/r/acme/lobby?x=1", room("acme", "lobby?x=1")},
        {"/i/..", std::nullopt},
        {"/settings", std::nullopt},
        {"r/acme/lobby", std::nullopt},
        {"   \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // The result is the bare route, so the ticket in the first row must not get in the way but
        // is not itself compared.
        const std::optional<Route> route = DeepLinkParser::roomRoute(QString::fromUtf8(c.pasted), kSchemes);
        EXPECT_EQ(describe(route), describe(c.route)) << c.pasted;
        EXPECT_EQ(route, c.route) << c.pasted;
    }
}

// Calls roomRoute without a scheme set, so a default that did not include the schemes of the build
// would fail here.
TEST(DeepLinkParser, PastedTextReadsTheApplicationsOwnSchemes)
{
    const QSet<QString> schemes = BuildConfig::current().urlSchemes;
    // Has to be an ASSERT: the next line dereferences begin(), which is undefined on an empty set.
    ASSERT_FALSE(schemes.isEmpty());
    // A QSet has no fixed order, so this may be any of the schemes, and the expectations below
    // must hold for each of them.
    const QString scheme = *schemes.begin();
    EXPECT_EQ(DeepLinkParser::roomRoute(scheme + QStringLiteral("://r/acme/lobby")), room("acme", "lobby"));
    EXPECT_EQ(DeepLinkParser::roomRoute(scheme + QStringLiteral("://w/acme")), std::nullopt);
}

} // namespace
