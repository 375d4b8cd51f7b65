/*
 * Fills a fresh fake service with one furnished workspace and reports its busiest room. The order
 * matters: accounts come first because they are also the users of the workspace state, then the
 * workspace and its members, then the rooms, and last the seats, which look rooms up by slug.
 */
#include "fakeservice/FakeDemoOffice.h"

#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeService.h"

#include <QMap>

namespace {

// A slug given here must belong to a room that seedDemoOffice adds, because the lookup result is
// dereferenced without a test.
struct Colleague
{
    const char *id;
    const char *email;
    const char *name;
    // Where they sit; none for someone who is away.
    const char *roomSlug;
};

const Colleague kColleagues[] = {
    {"u-mira", "mira@plendix.test", "Mira Okafor", "design"},
    {"u-jonas", "jonas@plendix.test", "Jonas Lindqvist", "design"},
    {"u-priya", "priya@plendix.test", "Priya Raman", "engineering"},
    {"u-tomas", "tomas@plendix.test", "Tomás Ferreira", "coffee"},
    {"u-hana", "hana@plendix.test", "Hana Sato", nullptr},
};

} // namespace

DemoOfficeBusiestRoom seedDemoOffice(FakeService &service, FakeAuthRoutes &auth)
{
    auth.addAccount({.id = kDemoUser,
                     .email = QStringLiteral("demo@plendix.test"),
                     .password = QStringLiteral("demo"),
                     .name = QStringLiteral("Demo User")});
    for (const Colleague &colleague : kColleagues) {
        auth.addAccount({.id = QString::fromUtf8(colleague.id),
                         .email = QString::fromUtf8(colleague.email),
                         .password = QStringLiteral("demo"),
                         .name = QString::fromUtf8(colleague.name)});
    }

    FakeWorkspaceState &state = service.workspaceState();
    const QString workspaceId
        = state.addWorkspace(QStringLiteral("Northwind Studio"), QStringLiteral("northwind"), kDemoUser).id;
    for (const Colleague &colleague : kColleagues) {
        state.addMember(workspaceId, QString::fromUtf8(colleague.id), FakeRole::member);
    }
    state.addRoom(workspaceId, QStringLiteral("Lobby"), QStringLiteral("lobby"), kDemoUser);
    state.addRoom(workspaceId, QStringLiteral("Design"), QStringLiteral("design"), kDemoUser);
    state.addRoom(workspaceId, QStringLiteral("Engineering"), QStringLiteral("engineering"), kDemoUser);
    state.addRoom(workspaceId, QStringLiteral("Coffee corner"), QStringLiteral("coffee"), kDemoUser);
    FakeRoom &focus = state.addRoom(workspaceId, QStringLiteral("Focus room"), QStringLiteral("focus"), kDemoUser);
    // A locked room with nobody seated in it; as lockedBy, u-priya can still enter without
    // knocking.
    focus.locked = true;
    focus.lockedBy = QStringLiteral("u-priya");
    state.addWorkspace(QStringLiteral("Side project"), QStringLiteral("side-project"), kDemoUser);

    QMap<QString, int> seated;
    DemoOfficeBusiestRoom busiest;
    for (const Colleague &colleague : kColleagues) {
        if (colleague.roomSlug) {
            const FakeRoom *room = state.roomBySlug(workspaceId, QString::fromUtf8(colleague.roomSlug));
            service.presence().seat(workspaceId, room->id, QString::fromUtf8(colleague.id));
            // Only a higher count replaces the leader, so on a tie the room that got there first
            // stays. Here Design leads with 1 and grows to 2, which Engineering and Coffee corner
            // with 1 each don't beat.
            if (++seated[room->id] > seated.value(busiest.roomId)) {
                busiest.roomId = room->id;
            }
        }
    }
    // A second pass, since the busiest room is known only once everyone is seated. Table order
    // decides the occupant: for Design that is u-mira.
    for (const Colleague &colleague : kColleagues) {
        const FakeRoom *room
            = colleague.roomSlug ? state.roomBySlug(workspaceId, QString::fromUtf8(colleague.roomSlug)) : nullptr;
        if (room && room->id == busiest.roomId) {
            busiest.occupantIdentity = QString::fromUtf8(colleague.id);
            busiest.occupantName = QString::fromUtf8(colleague.name);
            break;
        }
    }
    return busiest;
}
