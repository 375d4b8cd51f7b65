/*
 * Drives a WorkspaceStore against a fake service and checks what it lists, selects, remembers and
 * reports. Rig holds one service, one settings file and one store, and the usual path is to load,
 * change the fake's state or script an answer, run a store task to its end with await, then read
 * the store or the recorded requests. RoomOrder is tested apart from the store, on hand-built
 * rooms. A script must be set before the call that is to meet it, and tests about late answers
 * start a task, act, and only then await it.
 */
#include "workspace/WorkspaceStore.h"

#include "fakeservice/FakeService.h"
#include "service/APIError.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A type of its own, unrelated to APIError, lets a test tell whether a token failure came through
// the store unchanged or was turned into an APIError.
struct TokenUnavailable : std::runtime_error
{
    TokenUnavailable()
        : std::runtime_error("no access token")
    {
    }
};

// A store against its own fake service. Ada owns "Acme" (rooms Lab and Den)
// and is a member of "Beta" (room Hall); the defaults live in a file of the
// rig's own.
struct Rig
{
    Rig()
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // does not allow that.
        EXPECT_TRUE(service.start());
        FakeWorkspaceState &state = service.workspaceState();
        ada = state.addUser(QStringLiteral("ada@example.com"), QStringLiteral("Ada")).id;
        state.setSignedInUser(ada);
        const QString bo = state.addUser(QStringLiteral("bo@example.com")).id;
        acme = state.addWorkspace(QStringLiteral("Acme"), QStringLiteral("acme"), ada).id;
        beta = state.addWorkspace(QStringLiteral("Beta"), QStringLiteral("beta"), bo).id;
        state.addMember(beta, ada, FakeRole::member);
        lab = addRoom(acme, QStringLiteral("Lab"), QStringLiteral("lab"), 1);
        den = addRoom(acme, QStringLiteral("Den"), QStringLiteral("den"), 2);
        hall = addRoom(beta, QStringLiteral("Hall"), QStringLiteral("hall"), 1);
        defaults = std::make_unique<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        WorkspacesAPI api(APIClient(service.baseURL(), &session), [this] { return token(); });
        store = std::make_unique<WorkspaceStore>(api, *defaults);
        // The callback keeps a pointer to this rig, so the rig has to stay where it was built. The
        // ids collect in order, which lets tests check both how often the selection changed and to
        // what.
        store->onWorkspaceChange = [this](const Workspace &workspace) { changes.append(workspace.id); };
    }

    // Days after a fixed Monday, so the newest room is known.
    QString addRoom(const QString &workspaceId, const QString &name, const QString &slug, int day)
    {
        FakeRoom &room = service.workspaceState().addRoom(workspaceId, name, slug, ada);
        // Day 1 gives Monday 4 March 2024 and day 2 the Tuesday, both at 09:00 UTC. Den is
        // therefore newer than Lab, and Acme lists as Den, Lab while nobody is in a room and
        // nothing is pinned.
        room.createdAt = QDateTime(QDate(2024, 3, 3).addDays(day), QTime(9, 0), Qt::UTC);
        return room.id;
    }

    QCoro::Task<QString> token()
    {
        // The flag is read at every call, so a test can switch failure on and off between requests
        // on the same store. The exception is held by the task and comes out where the task is
        // awaited.
        if (tokenFails) {
            throw TokenUnavailable();
        }
        co_return QStringLiteral("tok");
    }

    Workspace workspace(const QString &id)
    {
        // Goes through the fake's JSON, so the result shows the fake's state at the time of the
        // call and not what the store holds. The id must exist, since the lookup is dereferenced
        // unchecked.
        return Workspace::fromJson(JsonReader(service.workspaceState().workspace(id)->toJson()));
    }

    Room room(const QString &id) { return Room::fromJson(JsonReader(service.workspaceState().room(id)->toJson())); }

    QStringList roomIds() const
    {
        QStringList ids;
        for (const Room &room : store->rooms()) {
            ids.append(room.id);
        }
        return ids;
    }

    // Reads the setting itself, not the store, so a test sees what a later store would find.
    QString remembered() const { return defaults->value(QStringLiteral("lastWorkspaceId")).toString(); }

    // Members are destroyed in reverse order, so the store goes before the settings and the
    // network manager it was given, and the settings file's directory goes last. Keep the store
    // declared after what it uses.
    QTemporaryDir dir;
    FakeService service;
    QNetworkAccessManager session;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<WorkspaceStore> store;
    bool tokenFails = false;
    QStringList changes;
    QString ada;
    QString acme;
    QString beta;
    QString lab;
    QString den;
    QString hall;
};

FakeResponse delayed(FakeResponse response)
{
    // Long enough for undelayed requests started later to be answered first, which is what the
    // tests about late answers depend on.
    response.delay = 300ms;
    return response;
}

QByteArray pageOf(const QJsonObject &item)
{
    // A page holding one item and no cursor, so the listing ends with it.
    return QJsonDocument(QJsonObject {{QStringLiteral("items"), QJsonArray {item}}}).toJson();
}

Room roomAt(const QString &id, const QDateTime &createdAt, std::optional<QDateTime> pinnedAt = std::nullopt)
{
    // Name and slug repeat the id, so in the ordering tests only the id, the creation time and the
    // pin can decide a place.
    Room room;
    room.id = id;
    room.workspaceId = QStringLiteral("w");
    room.name = id;
    room.slug = id;
    room.createdAt = createdAt;
    room.pinnedAt = pinnedAt;
    return room;
}

QStringList idsOf(const QList<Room> &rooms)
{
    QStringList ids;
    for (const Room &room : rooms) {
        ids.append(room.id);
    }
    return ids;
}

QDateTime at(int day, int hour)
{
    // Day 0 is Sunday 3 March 2024, so at(1, 8) is Monday at 08:00 UTC.
    return QDateTime(QDate(2024, 3, 3).addDays(day), QTime(hour, 0), Qt::UTC);
}

} // namespace

TEST(RoomOrder, OrdersPinnedThenOccupiedThenNewestThenById)
{
    // Each rule is decided once: pin09 was pinned an hour before pin10, busy is older than the
    // other unpinned rooms and leads them only through its 3 occupants, tuesday is newer than the
    // Monday rooms, and a1 and b1 share their creation time, so the id settles it.
    const QDateTime monday = at(1, 8);
    const QList<Room> rooms {
        roomAt(QStringLiteral("b1"), monday),        roomAt(QStringLiteral("pin10"), at(0, 8), at(1, 10)),
        roomAt(QStringLiteral("tuesday"), at(2, 8)), roomAt(QStringLiteral("a1"), monday),
        roomAt(QStringLiteral("busy"), at(1, 7)),    roomAt(QStringLiteral("pin09"), at(0, 8), at(1, 9)),
    };
    const RoomOrder::Occupancy occupancy {{QStringLiteral("busy"), 3}, {QStringLiteral("pin10"), 0}};

    EXPECT_EQ(idsOf(RoomOrder::sorted(rooms, occupancy)),
              (QStringList {"pin09", "pin10", "busy", "tuesday", "a1", "b1"}));
}

TEST(RoomOrder, PinnedRoomsIgnoreOccupancyAndTiesFallToTheId)
{
    // Four rooms share pin time and creation time, which leaves the id to decide. As code points B
    // is 0x42, a is 0x61, e is 0x65 and f is 0x66. Undecomposed, é would be 0xE9 and land after f.
    // The occupant in f moves it no further up, and full stays last in spite of its 9.
    const QDateTime pinned = at(1, 9);
    const QList<Room> rooms {
        roomAt(QStringLiteral("full"), at(1, 8)),
        roomAt(QStringLiteral("f"), at(1, 8), pinned),
        // "é" composed sorts as "e" followed by its accent: before "f".
        roomAt(QStringLiteral("\u00e9"), at(1, 8), pinned),
        // Code points, not the locale: "B" before "a".
        roomAt(QStringLiteral("a"), at(1, 8), pinned),
        roomAt(QStringLiteral("B"), at(1, 8), pinned),
    };
    const RoomOrder::Occupancy occupancy {{QStringLiteral("full"), 9}, {QStringLiteral("f"), 1}};

    EXPECT_EQ(idsOf(RoomOrder::sorted(rooms, occupancy)), (QStringList {"B", "a", "\u00e9", "f", "full"}));
}

TEST(RoomOrder, KeepsRoomsWithTheSameIdInTheirOrder)
{
    // The two spellings of é differ as strings but are equal once normalized, so all three rooms
    // tie on every key. Only a stable sort keeps them in the given order, and the names show which
    // is which.
    Room first = roomAt(QStringLiteral("e\u0301"), at(1, 8));
    Room second = roomAt(QStringLiteral("\u00e9"), at(1, 8));
    second.name = QStringLiteral("second");
    Room third = first;
    third.name = QStringLiteral("third");

    const QList<Room> ordered = RoomOrder::sorted({first, second, third}, {});
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0].name, first.name);
    EXPECT_EQ(ordered[1].name, QStringLiteral("second"));
    EXPECT_EQ(ordered[2].name, QStringLiteral("third"));
}

TEST(WorkspaceStore, LoadSelectsTheRememberedWorkspaceOrElseTheFirst)
{
    struct Case
    {
        const char *name;
        std::optional<QString> remembered; // a workspace name, or an unknown id
        QString expected;
    };
    const QList<Case> cases {
        {"nothing remembered", std::nullopt, QStringLiteral("Acme")},
        {"remembered and listed", QStringLiteral("Beta"), QStringLiteral("Beta")},
        {"remembered but gone", QStringLiteral("w-gone"), QStringLiteral("Acme")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.remembered) {
            // Workspace ids exist only once the rig is built, so the table holds the name Beta and
            // it is swapped for the id here. The unknown id passes through as it is.
            const QString id = *c.remembered == QStringLiteral("Beta") ? rig.beta : *c.remembered;
            rig.defaults->setValue(QStringLiteral("lastWorkspaceId"), id);
        }
        // The spy must exist before the load starts, or it would miss the first change. The two
        // signals expected below are loading going on and then off.
        QSignalSpy loading(rig.store.get(), &WorkspaceStore::isLoadingChanged);
        await(rig.store->load());

        ASSERT_TRUE(rig.store->selected());
        EXPECT_EQ(rig.store->selected()->name, c.expected);
        EXPECT_EQ(rig.store->workspaces().size(), 2);
        // One entry, even when the remembered id is gone: the fallback to the first workspace is a
        // single selection, and it overwrites the remembered id.
        EXPECT_EQ(rig.changes, QStringList {rig.store->selected()->id});
        EXPECT_EQ(rig.remembered(), rig.store->selected()->id);
        EXPECT_FALSE(rig.store->isLoading());
        EXPECT_EQ(loading.count(), 2);
        EXPECT_TRUE(rig.store->loadError().isEmpty());
    }
}

TEST(WorkspaceStore, SelectingMovesRoomsAndRoleAndIsRememberedAcrossStores)
{
    Rig rig;
    await(rig.store->load());
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));
    EXPECT_EQ(rig.store->role(), WorkspaceRole::owner);
    EXPECT_EQ(rig.store->roleText(), QStringLiteral("OWNER"));

    await(rig.store->select(rig.workspace(rig.beta)));
    EXPECT_EQ(rig.roomIds(), QStringList {rig.hall});
    EXPECT_EQ(rig.store->role(), WorkspaceRole::member);
    EXPECT_EQ(rig.changes, (QStringList {rig.acme, rig.beta}));

    // Clearing empties the store but leaves the remembered id in the settings. That is why a
    // second store on the same settings opens Beta, although Acme comes first in the list.
    rig.store->clear();
    EXPECT_EQ(rig.remembered(), rig.beta);
    WorkspaceStore next(WorkspacesAPI(APIClient(rig.service.baseURL(), &rig.session), [&rig] { return rig.token(); }),
                        *rig.defaults);
    await(next.load());
    ASSERT_TRUE(next.selected());
    EXPECT_EQ(next.selected()->id, rig.beta);
}

TEST(WorkspaceStore, ReselectingKeepsRoomsAndRefreshesTheRole)
{
    Rig rig;
    await(rig.store->load());
    // Created after the load, so it counts only what the reselection emits.
    QSignalSpy rooms(rig.store.get(), &WorkspaceStore::roomsChanged);
    // Removing the setting shows that selecting the current workspace writes it again, even though
    // no change is announced.
    rig.defaults->remove(QStringLiteral("lastWorkspaceId"));
    // The role comes from the workspace's detail answer. When that fails, the old role is dropped
    // rather than kept, and loadError stays empty because the rooms are still good.
    rig.service.script("GET", QStringLiteral("/workspaces/") + rig.acme,
                       FakeResponse::json(500, R"({"message":"Detail unavailable"})"));

    await(rig.store->select(rig.workspace(rig.acme)));

    EXPECT_EQ(rooms.count(), 0);
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));
    EXPECT_EQ(rig.changes, QStringList {rig.acme});
    EXPECT_EQ(rig.remembered(), rig.acme);
    EXPECT_EQ(rig.store->role(), std::nullopt);
    EXPECT_TRUE(rig.store->loadError().isEmpty());
}

TEST(WorkspaceStore, AnEmptyListSelectsNothing)
{
    Rig rig;
    // With nothing to select the change callback is not called at all, and loading must still end.
    rig.service.script("GET", QStringLiteral("/workspaces"), FakeResponse::json(200, R"({"items":[]})"));
    await(rig.store->load());
    EXPECT_TRUE(rig.store->workspaces().isEmpty());
    EXPECT_FALSE(rig.store->selected());
    EXPECT_TRUE(rig.changes.isEmpty());
    EXPECT_FALSE(rig.store->isLoading());
}

TEST(WorkspaceStore, LoadAndReloadFailuresShowTheirText)
{
    struct Case
    {
        const char *name;
        std::optional<FakeResponse> answer; // none: the token fails
        QString expected; // empty: the transport text
    };
    const QList<Case> cases {
        {"the service's message", FakeResponse::json(503, R"({"message":"Down for maintenance"})"),
         QStringLiteral("Down for maintenance")},
        {"no message", FakeResponse::json(500, "{}"), QStringLiteral("Request failed with status 500")},
        {"an answer that does not decode", FakeResponse::json(200, R"({"items":[{"id":1}]})"), QString()},
        {"no token", std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The transport text is built from the service's address, which is only known once this
        // rig's service runs, so the table leaves it empty. An answer that does not decode and a
        // missing token both end in this text.
        const QString expected
            = c.expected.isEmpty() ? APIError::transport(rig.service.baseURL()).message() : c.expected;

        if (c.answer) {
            rig.service.script("GET", QStringLiteral("/workspaces"), *c.answer);
        }
        rig.tokenFails = !c.answer;
        await(rig.store->load());
        EXPECT_EQ(rig.store->loadError(), expected);
        EXPECT_FALSE(rig.store->isLoading());
        EXPECT_FALSE(rig.store->selected());

        // The second half needs a successful load first, so that a workspace is selected and rooms
        // are listed before the same failure hits reloadRooms. It also shows that a good load
        // clears the earlier error.
        rig.tokenFails = false;
        await(rig.store->load());
        ASSERT_TRUE(rig.store->loadError().isEmpty());
        if (c.answer) {
            rig.service.script("GET", QStringLiteral("/workspaces/%1/rooms").arg(rig.acme), *c.answer);
        }
        rig.tokenFails = !c.answer;
        await(rig.store->reloadRooms());
        EXPECT_EQ(rig.store->loadError(), expected);
        // A failed reload of the same workspace keeps the rooms already shown.
        EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));
    }
}

TEST(WorkspaceStore, AFailedRoomListOfAnotherWorkspaceLeavesNoRooms)
{
    Rig rig;
    await(rig.store->load());
    rig.service.script("GET", QStringLiteral("/workspaces/%1/rooms").arg(rig.beta),
                       FakeResponse::json(500, R"({"message":"No rooms today"})"));
    await(rig.store->select(rig.workspace(rig.beta)));
    // Unlike a failed reload, a failed switch must not keep the old list, or Acme's rooms would
    // stand under Beta.
    EXPECT_TRUE(rig.store->rooms().isEmpty());
    EXPECT_EQ(rig.store->loadError(), QStringLiteral("No rooms today"));
}

TEST(WorkspaceStore, RoomsFollowOccupancyReadOncePerSort)
{
    Rig rig;
    int snapshots = 0;
    // Lab is the older room, so it can come first only through its 2 occupants. The count of one
    // shows that a sort works on a single snapshot, so the occupancy cannot change between two
    // comparisons.
    rig.store->occupancySnapshot = [&] {
        ++snapshots;
        return RoomOrder::Occupancy {{rig.lab, 2}};
    };
    await(rig.store->load());
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.lab, rig.den}));
    EXPECT_EQ(snapshots, 1);
}

TEST(WorkspaceStore, RoomsAreSortedAgainWhenOccupancyIsFirstKnownAndThenStayInPlace)
{
    Rig rig;
    RoomOrder::Occupancy occupancy;
    rig.store->occupancySnapshot = [&] { return occupancy; };
    await(rig.store->load());
    ASSERT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));

    // An empty occupancy does not use up the one new sort that a workspace gets, so the store goes
    // on waiting.
    rig.store->noteOccupancy();
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab})) << "nobody sits anywhere yet";
    occupancy = {{rig.lab, 2}};
    rig.store->noteOccupancy();
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.lab, rig.den}));
    // Den now has the occupants, yet the order stays: rooms should not jump about as people come
    // and go after the first sort.
    occupancy = {{rig.den, 3}};
    rig.store->noteOccupancy();
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.lab, rig.den}));

    // Nook, from day 3, is newer than Hall, from day 1, so Beta starts as Nook, Hall. The
    // occupancy is emptied before the switch so that the listing itself sorts without it, and Hall
    // can move up only through noteOccupancy.
    const QString nook = rig.addRoom(rig.beta, QStringLiteral("Nook"), QStringLiteral("nook"), 3);
    occupancy = {};
    await(rig.store->select(rig.workspace(rig.beta)));
    ASSERT_EQ(rig.roomIds(), (QStringList {nook, rig.hall}));
    occupancy = {{rig.hall, 4}};
    rig.store->noteOccupancy();
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.hall, nook})) << "another workspace waits for occupancy again";
}

TEST(WorkspaceStore, PinningSendsOnlyThePinnedFlag)
{
    Rig rig;
    await(rig.store->load());
    ASSERT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));

    // Den is first, so index 1 is Lab. Pinning moves it to the front, and unpinning lets the
    // creation time decide again.
    const Room lab = rig.store->rooms().at(1);
    await(rig.store->updateRoom(lab, std::nullopt, std::nullopt, !lab.isPinned()));
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.lab, rig.den}));
    EXPECT_TRUE(rig.store->rooms().first().isPinned());

    const Room pinned = rig.store->rooms().first();
    await(rig.store->updateRoom(pinned, std::nullopt, std::nullopt, !pinned.isPinned()));
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));

    const QList<FakeRequest> patches = rig.service.requests("PATCH");
    ASSERT_EQ(patches.size(), 2);
    EXPECT_EQ(patches[0].path(), QStringLiteral("/rooms/") + rig.lab);
    // The arguments given as nullopt are left out of the body altogether, so pinning cannot
    // overwrite a name or slug changed elsewhere in the meantime.
    EXPECT_EQ(QJsonDocument::fromJson(patches[0].body).object(), (QJsonObject {{"pinned", true}}));
    EXPECT_EQ(QJsonDocument::fromJson(patches[1].body).object(), (QJsonObject {{"pinned", false}}));
    EXPECT_TRUE(rig.store->loadError().isEmpty());
}

TEST(WorkspaceStore, SaveSendsNameAndSlugButNeverThePin)
{
    Rig rig;
    await(rig.store->load());
    const Room saved = await(rig.store->save(rig.room(rig.lab), QStringLiteral("Studio"), QStringLiteral("studio")));
    EXPECT_EQ(saved.name, QStringLiteral("Studio"));
    // The returned room replaces the listed one at its old index; a new name does not move it.
    EXPECT_EQ(rig.store->rooms().at(1), saved);
    EXPECT_EQ(QJsonDocument::fromJson(rig.service.requests("PATCH").first().body).object(),
              (QJsonObject {{"name", "Studio"}, {"slug", "studio"}}));
}

TEST(WorkspaceStore, AFailedRoomChangeSaysSoUntilTheNextReload)
{
    Rig rig;
    await(rig.store->load());
    // The script answers one request only, so the first update fails and the second reaches the
    // fake's own handling.
    rig.service.script("PATCH", QStringLiteral("/rooms/") + rig.lab, FakeResponse::json(500, "{}"));
    await(rig.store->updateRoom(rig.room(rig.lab), QStringLiteral("Studio"), std::nullopt, std::nullopt));
    EXPECT_EQ(rig.store->loadError(), QStringLiteral("Could not save that room."));
    EXPECT_EQ(rig.store->rooms().at(1).name, QStringLiteral("Lab"));

    await(rig.store->updateRoom(rig.room(rig.lab), QStringLiteral("Studio"), std::nullopt, std::nullopt));
    EXPECT_EQ(rig.store->rooms().at(1).name, QStringLiteral("Studio"));
    // A later success leaves the message standing; only the reload below takes it away.
    EXPECT_EQ(rig.store->loadError(), QStringLiteral("Could not save that room."));

    await(rig.store->reloadRooms());
    EXPECT_TRUE(rig.store->loadError().isEmpty());
}

TEST(WorkspaceStore, SaveAndDeleteThrowTheirErrorsAsTheyCame)
{
    Rig rig;
    await(rig.store->load());
    rig.tokenFails = true;
    // save hands the failure to its caller with its type intact, while updateRoom puts a fixed
    // text in loadError and does not throw.
    awaitError<TokenUnavailable>(rig.store->save(rig.room(rig.lab), QStringLiteral("Studio"), std::nullopt));
    rig.tokenFails = false;

    // A participant in the room makes the fake refuse the deletion with 409. The room must stay
    // listed, and loadError stays empty because the caller already has the error.
    rig.service.workspaceState().room(rig.lab)->participants.append(rig.ada);
    const APIError refused = awaitError<APIError>(rig.store->deleteRoom(rig.room(rig.lab)));
    EXPECT_EQ(refused.status(), 409);
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));
    EXPECT_TRUE(rig.store->loadError().isEmpty());
}

TEST(WorkspaceStore, IdsThatWouldNameAnotherPathAreNeverSent)
{
    Rig rig;
    await(rig.store->load());
    Room climbing = rig.room(rig.lab);
    // As a path segment, two dots would turn /rooms/.. into the parent path, so the request would
    // name something other than a room.
    climbing.id = QStringLiteral("..");
    // Forgets the requests made by the load, so that an empty list at the end proves neither call
    // sent anything. The status of 0 likewise means that no answer was received.
    rig.service.clearRequests();

    const APIError error = awaitError<APIError>(rig.store->save(climbing, QStringLiteral("Studio"), std::nullopt));
    EXPECT_EQ(error.status(), 0);
    await(rig.store->updateRoom(climbing, std::nullopt, std::nullopt, true));
    EXPECT_EQ(rig.store->loadError(), QStringLiteral("Could not save that room."));
    EXPECT_TRUE(rig.service.requests().isEmpty());
}

TEST(WorkspaceStore, DeleteRemovesTheRoomAndKeepsTheOthersInPlace)
{
    Rig rig;
    await(rig.store->load());
    // Day 0 makes Nook the oldest room, so it lists last.
    const QString nook = rig.addRoom(rig.acme, QStringLiteral("Nook"), QStringLiteral("nook"), 0);
    await(rig.store->reloadRooms());
    ASSERT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab, nook}));
    // Set only after the reload. Were the deletion to sort the list again, Nook with its 5
    // occupants would move ahead of Den.
    rig.store->occupancySnapshot = [&] { return RoomOrder::Occupancy {{nook, 5}}; };

    await(rig.store->deleteRoom(rig.room(rig.lab)));
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, nook}));
}

TEST(WorkspaceStore, ReplaceSwapsAListedRoomAndAddsNoOther)
{
    Rig rig;
    await(rig.store->load());
    Room renamed = rig.room(rig.den);
    renamed.name = QStringLiteral("Den 2");
    rig.store->replace(renamed);
    EXPECT_EQ(rig.store->rooms().first(), renamed);

    // Hall belongs to Beta and is not in the list, so replacing it must change nothing rather than
    // add it.
    rig.store->replace(rig.room(rig.hall));
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));
}

TEST(WorkspaceStore, CreateRoomAddsItOnceEvenWhenItIsAlreadyListed)
{
    Rig rig;
    await(rig.store->load());
    const std::optional<Room> nook = await(rig.store->createRoom(QStringLiteral("Nook"), QStringLiteral("nook")));
    ASSERT_TRUE(nook);
    EXPECT_EQ(rig.store->rooms().size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(rig.service.requests("POST").first().body).object(),
              (QJsonObject {{"name", "Nook"}, {"slug", "nook"}, {"isPersistent", true}}));

    // The service answers with a room the list already holds, as when the
    // presence channel's news of it reloaded the rooms first.
    QJsonObject again = rig.service.workspaceState().room(rig.lab)->toJson();
    // Same id under a new name: the store has to match rooms by id, or Lab would be listed twice.
    again[QStringLiteral("name")] = QStringLiteral("Lab again");
    rig.service.script("POST", QStringLiteral("/workspaces/%1/rooms").arg(rig.acme),
                       FakeResponse::json(201, QJsonDocument(again).toJson()));
    await(rig.store->createRoom(QStringLiteral("Lab again"), QStringLiteral("lab-again")));

    EXPECT_EQ(rig.store->rooms().size(), 3);
    int labs = 0;
    for (const Room &room : rig.store->rooms()) {
        labs += room.id == rig.lab ? 1 : 0;
    }
    EXPECT_EQ(labs, 1);
}

TEST(WorkspaceStore, CreateRoomFailuresAreAPIErrors)
{
    Rig rig;
    // Before a load no workspace is selected, so there is nothing to create the room in. The
    // result is empty rather than an error, and no request goes out.
    EXPECT_EQ(await(rig.store->createRoom(QStringLiteral("Nook"), QStringLiteral("nook"))), std::nullopt);
    EXPECT_TRUE(rig.service.requests().isEmpty());

    await(rig.store->load());
    rig.tokenFails = true;
    const APIError noToken
        = awaitError<APIError>(rig.store->createRoom(QStringLiteral("Nook"), QStringLiteral("nook")));
    // Here the token failure is turned into a transport error, whereas save lets the original
    // exception through.
    EXPECT_EQ(noToken, APIError::transport(rig.service.baseURL()));
    rig.tokenFails = false;

    // Ada is only a member of Beta, and the fake refuses her the new room with 403.
    await(rig.store->select(rig.workspace(rig.beta)));
    const APIError refused
        = awaitError<APIError>(rig.store->createRoom(QStringLiteral("Nook"), QStringLiteral("nook")));
    EXPECT_EQ(refused.status(), 403);
    EXPECT_EQ(rig.roomIds(), QStringList {rig.hall});
    EXPECT_TRUE(rig.store->loadError().isEmpty());
}

TEST(WorkspaceStore, CreateWorkspaceAppendsAndSelectsIt)
{
    Rig rig;
    await(rig.store->load());
    const Workspace created = await(rig.store->createWorkspace(QStringLiteral("Gamma"), std::nullopt));
    EXPECT_EQ(rig.store->workspaces().size(), 3);
    EXPECT_EQ(rig.store->workspaces().last(), created);
    // The new workspace becomes the selection without another load, and its role arrives as well.
    // A refused creation, below, throws and leaves the list of three as it was.
    EXPECT_EQ(rig.store->selected(), created);
    EXPECT_EQ(rig.store->role(), WorkspaceRole::owner);
    EXPECT_EQ(rig.changes, (QStringList {rig.acme, created.id}));

    rig.service.script("POST", QStringLiteral("/workspaces"), FakeResponse::json(409, R"({"message":"Taken"})"));
    EXPECT_EQ(awaitError<APIError>(rig.store->createWorkspace(QStringLiteral("Gamma"), std::nullopt)).message(),
              QStringLiteral("Taken"));
    EXPECT_EQ(rig.store->workspaces().size(), 3);
}

TEST(WorkspaceStore, AnswersForAWorkspaceLeftBehindAreDropped)
{
    Rig rig;
    await(rig.store->load());
    // Beta's answers arrive only after the user has gone back to Acme.
    rig.service.script("GET", QStringLiteral("/workspaces/%1/rooms").arg(rig.beta),
                       delayed(FakeResponse::json(200, pageOf(rig.service.workspaceState().room(rig.hall)->toJson()))));
    // Both the rooms and the detail are held back, since each could overwrite something: late
    // rooms would show Hall, and a late detail would make the role member.
    rig.service.script(
        "GET", QStringLiteral("/workspaces/") + rig.beta,
        delayed(FakeResponse::json(
            200, QJsonDocument(rig.service.workspaceState().workspace(rig.beta)->detailJson(rig.ada)).toJson())));

    // The task runs up to its first wait as soon as it is called, so Beta is selected and its
    // requests are under way before Acme is chosen again.
    QCoro::Task<> toBeta = rig.store->select(rig.workspace(rig.beta));
    await(rig.store->select(rig.workspace(rig.acme)));
    // Waits for Beta's late answers to be handled. Without this the checks would run before
    // anything could go wrong.
    await(std::move(toBeta));

    EXPECT_EQ(rig.store->selected()->id, rig.acme);
    EXPECT_EQ(rig.roomIds(), (QStringList {rig.den, rig.lab}));
    EXPECT_EQ(rig.store->role(), WorkspaceRole::owner);
}

TEST(WorkspaceStore, ARoomCreatedForAWorkspaceLeftBehindIsNotListed)
{
    Rig rig;
    await(rig.store->load());
    QJsonObject created = rig.service.workspaceState().room(rig.lab)->toJson();
    // An id that is in no list, so the room would be noticed if it were added to Beta's rooms.
    created[QStringLiteral("id")] = QStringLiteral("r-late");
    rig.service.script("POST", QStringLiteral("/workspaces/%1/rooms").arg(rig.acme),
                       delayed(FakeResponse::json(201, QJsonDocument(created).toJson())));

    QCoro::Task<std::optional<Room>> creating = rig.store->createRoom(QStringLiteral("Late"), QStringLiteral("late"));
    await(rig.store->select(rig.workspace(rig.beta)));
    // The caller still gets the room, because it was created; only the list, which now belongs to
    // Beta, leaves it out.
    const std::optional<Room> room = await(std::move(creating));

    ASSERT_TRUE(room);
    EXPECT_EQ(room->id, QStringLiteral("r-late"));
    EXPECT_EQ(rig.roomIds(), QStringList {rig.hall});
}

TEST(WorkspaceStore, NothingComesBackAfterClear)
{
    struct Case
    {
        const char *name;
        bool loaded; // cleared while the rooms reload, else during the load
    };
    for (const Case c : {Case {"during the load", false}, Case {"during a room reload", true}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.loaded) {
            await(rig.store->load());
        }
        rig.service.script(
            "GET", c.loaded ? QStringLiteral("/workspaces/%1/rooms").arg(rig.acme) : QStringLiteral("/workspaces"),
            delayed(FakeResponse::json(200,
                                       c.loaded ? pageOf(rig.service.workspaceState().room(rig.lab)->toJson())
                                                : pageOf(rig.service.workspaceState().workspace(rig.acme)->toJson()))));

        // Started but not awaited, so that clear() runs while the delayed answer is still on its
        // way.
        QCoro::Task<> running = c.loaded ? rig.store->reloadRooms() : rig.store->load();
        rig.store->clear();
        // Clearing does not end a load in progress: the flag stays set until that load finishes
        // and resets it. A room reload does not set the flag, so in that case it is already false.
        EXPECT_EQ(rig.store->isLoading(), !c.loaded);
        await(std::move(running));

        EXPECT_TRUE(rig.store->workspaces().isEmpty());
        EXPECT_FALSE(rig.store->selected());
        EXPECT_TRUE(rig.store->rooms().isEmpty());
        EXPECT_EQ(rig.store->role(), std::nullopt);
        EXPECT_FALSE(rig.store->isLoading());
        EXPECT_TRUE(rig.store->loadError().isEmpty());
    }
}

namespace {

// The request targets of the room list, in order.
QStringList roomListings(const FakeService &service)
{
    QStringList targets;
    for (const FakeRequest &request : service.requests()) {
        // The path is compared without its query, while the whole target is kept, so that the
        // limit and cursor of each page can be checked.
        if (request.method == "GET" && request.path().endsWith(QStringLiteral("/rooms"))) {
            targets.append(QString::fromUtf8(request.target));
        }
    }
    return targets;
}

} // namespace

// A workspace of 500 rooms lists in five pages of 100: at sign-in, and again
// for each reload (a room change over presence), each page once.
TEST(WorkspaceStore, ALargeWorkspaceListsItsRoomsOncePerReasonPageByPage)
{
    Rig rig;
    // Numbers 2 to 499 add 498 rooms to Lab and Den, which makes exactly 500. The fifth page is
    // therefore full, and the store must stop there without asking for a sixth.
    for (int number = 2; number < 500; ++number) {
        rig.addRoom(rig.acme, QStringLiteral("Room %1 🎉").arg(number), QStringLiteral("room-%1").arg(number), 3);
    }
    const QString pages = QStringLiteral("/workspaces/%1/rooms?limit=100").arg(rig.acme);
    const QStringList onePerPage {pages, pages + QStringLiteral("&cursor=100"), pages + QStringLiteral("&cursor=200"),
                                  pages + QStringLiteral("&cursor=300"), pages + QStringLiteral("&cursor=400")};
    // The order matters: the load selects Acme, and the reload then lists the rooms of that
    // selection.
    const struct
    {
        const char *reason;
        std::function<QCoro::Task<>()> act;
    } reasons[] = {
        {"the workspaces load at sign-in", [&] { return rig.store->load(); }},
        {"a room changed over presence", [&] { return rig.store->reloadRooms(); }},
    };
    for (const auto &reason : reasons) {
        SCOPED_TRACE(reason.reason);
        // Each round counts only its own requests, so a page fetched twice, or a second listing
        // for the same reason, would show up as extra targets.
        rig.service.clearRequests();
        await(reason.act());
        EXPECT_EQ(roomListings(rig.service), onePerPage);
        EXPECT_EQ(rig.store->rooms().size(), 500);
    }
}
