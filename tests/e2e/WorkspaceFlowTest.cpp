/*
 * Drives the workspace window end to end against a fake service: the room grid, the tray menu, the
 * room dialogs, joining by link, switching workspace and the transcripts. A test typically
 * prepares the fake's state, acts on items found by object name, polls until the screen or a model
 * has caught up, and then checks the requests the fake recorded. What is prepared before the app
 * launches is part of its first load. Where requests are counted or must be absent, the record is
 * often cleared just before the deciding step, so that earlier loading does not count.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "fakeservice/FakePresenceServer.h"
#include "fakeservice/FakeTranscriptRoutes.h"
#include "shell/MenuBarController.h"
#include "shell/RootViewModel.h"
#include "ui/workspacewindow/CopyFeedback.h"
#include "ui/workspacewindow/RoomCellsModel.h"
#include "ui/workspacewindow/WorkspaceScreenInputs.h"
#include "workspace/PresenceController.h"
#include "workspace/RoomListModel.h"
#include "workspace/WorkspaceStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A one-pixel picture, inline.
const QString kInlineAvatar = QStringLiteral(
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// A body that is not a JSON object gives an empty object, so a comparison on it fails with a
// readable difference instead of a crash.
QJsonObject bodyOf(const FakeRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Fixture around the demo workspace northwind. It turns slugs into the fake's ids, reaches the
// model behind the room grid, and finds items inside a single card. Hooks that would leave the app
// are replaced in signIn, after the launch, because they belong to the running app.
class WorkspaceFlow : public AppHarness
{
protected:
    // Handed out by reference, so a change made through it alters the fake's own state and not a
    // copy.
    FakeWorkspaceState &state() { return service.workspaceState(); }
    QString northwindId() { return state().workspaceBySlug(QStringLiteral("northwind"))->id; }
    // Both lookups are dereferenced unchecked, so the room has to exist. A test that deletes a
    // room must take its id beforehand.
    QString roomId(const char *slug) { return state().roomBySlug(northwindId(), QString::fromUtf8(slug))->id; }
    QString text(const char *key) { return app().localization().text(QString::fromUtf8(key)); }

    // The argument is the number of rooms the first load should bring. The demo workspace has
    // five, so a test that adds two beforehand passes 7.
    void signIn(int rooms = 5)
    {
        ASSERT_TRUE(launchAndFillInTheDemoAccount());
        pressReturn();
        ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
        ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == rooms; }));
        // Rooms and presence arrive separately. Waiting for the connection and then for the first
        // occupants keeps tests from reading cards that have no people in them yet.
        ASSERT_TRUE(waitFor([&] { return app().presence()->status().kind == PresenceStatus::Kind::connected; }));
        ASSERT_TRUE(waitFor([&] { return !app().presence()->store()->occupants().isEmpty(); }));
        // Nothing leaves the machine from a test.
        app().workspaceInputs()->openExternally = [this](const QUrl &address) { opened.append(address); };
    }

    // The model is reached through the screen's object tree, so the workspace screen must be
    // showing when this is called. The result is null if the screen has no such model.
    RoomCellsModel *cells()
    {
        QObject *model
            = item(QStringLiteral("workspaceScreen"))->findChild<QObject *>(QStringLiteral("workspaceScreenModel"));
        return model ? model->property("roomCells").value<RoomCellsModel *>() : nullptr;
    }

    // Each card repeats object names such as roomOptions and lockBadge, so the search starts at
    // one card. Null means that the card, or the part in it, does not exist at the moment.
    QQuickItem *inCell(const QString &cellKey, const QString &objectName)
    {
        QQuickItem *cell = item(QStringLiteral("cell-") + cellKey);
        return cell ? itemBelow(cell, objectName) : nullptr;
    }

    // Addresses the app asked to open, in order. The hook set in signIn fills it in place of a
    // browser.
    QList<QUrl> opened;
};

// Seven rooms and the create card make eight cells. With six to a page that gives two pages, the
// second holding two cells, and the counts below follow from this.
TEST_F(WorkspaceFlow, TheDemoOfficeShowsItsRoomsWithWhoIsInside)
{
    // Two rooms on top of the demo's five push the grid past one page. They must be added before
    // sign-in to be in the first load.
    state().addRoom(northwindId(), QStringLiteral("Library"), QStringLiteral("library"), QStringLiteral("u-demo"));
    state().addRoom(northwindId(), QStringLiteral("Roof terrace"), QStringLiteral("roof"), QStringLiteral("u-demo"));
    // Three kinds of avatar key are tried: a picture carried inline, which must be kept, and a
    // local file and an address without a scheme, which must both end up as no picture.
    service.presence().setPerson(
        QStringLiteral("u-mira"),
        {{QStringLiteral("name"), QStringLiteral("Mira Okafor")}, {QStringLiteral("avatarKey"), kInlineAvatar}});
    service.presence().setPerson(QStringLiteral("u-jonas"),
                                 {{QStringLiteral("name"), QStringLiteral("Jonas Lindqvist")},
                                  {QStringLiteral("avatarKey"), QStringLiteral("file:///etc/hostname")}});
    service.presence().setPerson(QStringLiteral("u-priya"),
                                 {{QStringLiteral("name"), QStringLiteral("Priya Raman")},
                                  {QStringLiteral("avatarKey"), QStringLiteral("//elsewhere.example/p.png")}});
    signIn(7);
    // Presence reports a lock the room's own record did not carry.
    const QString design = roomId("design");
    service.presence().broadcast(northwindId(), QStringLiteral("room:lock"),
                                 QJsonObject {{QStringLiteral("roomId"), design}, {QStringLiteral("locked"), true}});
    // The order on the pages follows who sat where when the rooms came, so
    // rooms are looked up across all pages.
    const auto cellOf = [&](const QString &id) { return cells()->roomCell(id).value_or(RoomCell()); };
    ASSERT_TRUE(waitFor([&] { return cellOf(design).isLocked; }));
    // This room is locked without any event having been sent for it, and the lobby stays open, so
    // a lock reported for one room must neither hide nor spread to others.
    EXPECT_TRUE(cellOf(roomId("focus")).isLocked);
    EXPECT_FALSE(cellOf(roomId("lobby")).isLocked);

    // The row count covers the current page alone, not the whole grid.
    EXPECT_EQ(cells()->rowCount(), 6);
    EXPECT_EQ(cells()->pageCount(), 2);
    EXPECT_TRUE(item(QStringLiteral("pager"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("pageText"))->property("text").toString(), QStringLiteral("1 / 2"));
    EXPECT_FALSE(item(QStringLiteral("previousPage"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("addRoomButton"))->isVisible());
    // The badge exists on screen only while the card's page is showing. The check is therefore
    // made on the first page and again on the second, and one success is enough.
    const auto lockShown = [&] {
        QQuickItem *badge = inCell(design, QStringLiteral("lockBadge"));
        return badge && badge->isVisible();
    };
    bool lockSeen = lockShown();

    // Presence decides who sits where, and which pictures may be fetched.
    const QList<RoomOccupant> inDesign = cellOf(design).occupants;
    // Presence puts two of the named people here and the third in the engineering room, which is
    // read further down.
    ASSERT_EQ(inDesign.size(), 2);
    QMap<QString, std::optional<QUrl>> avatars;
    for (const RoomOccupant &occupant : inDesign) {
        avatars.insert(occupant.name, occupant.avatarURL);
    }
    EXPECT_EQ(avatars.value(QStringLiteral("Mira Okafor")), QUrl(kInlineAvatar));
    EXPECT_EQ(avatars.value(QStringLiteral("Jonas Lindqvist")), std::nullopt);
    const QList<RoomOccupant> inEngineering = cellOf(roomId("engineering")).occupants;
    ASSERT_EQ(inEngineering.size(), 1);
    EXPECT_EQ(inEngineering.first().avatarURL, std::nullopt);
    // Only the end of the label is compared, built from the same localized text with the count of
    // two filled in.
    EXPECT_TRUE(cellOf(design).accessibilityLabel.endsWith(
        app().localization().format(QStringLiteral("workspace.roomCard.a11yInside"), {qint64(2)})));
    EXPECT_EQ(item(QStringLiteral("workspacePillName"))->property("text").toString(),
              QStringLiteral("Northwind Studio"));
    EXPECT_EQ(item(QStringLiteral("userPillName"))->property("text").toString(), QStringLiteral("Demo User"));
    capture(QStringLiteral("rooms-page-1"));

    click(QStringLiteral("nextPage"));
    // Pages are counted from zero in the model but from one on screen, so index 1 is the second
    // and last page.
    ASSERT_TRUE(waitFor([&] { return cells()->currentPage() == 1; }));
    // One room is left over from the first page's six, and the create card follows it.
    EXPECT_EQ(cells()->rowCount(), 2);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem *create = item(QStringLiteral("createRoomCard"));
        return create && create->isVisible();
    }));
    EXPECT_FALSE(item(QStringLiteral("nextPage"))->isEnabled());
    // The design room may have landed on either page, so the badge has to have been seen on one of
    // them.
    EXPECT_TRUE(lockSeen || lockShown());
    capture(QStringLiteral("rooms-page-2"));
}

// The tray menu opened while the rooms are on their way follows them in
// place: the rooms and the connection appear in it without reopening it.
TEST_F(WorkspaceFlow, AnOpenTrayMenuFollowsTheRoomsAndTheConnectionAsTheyArrive)
{
    using namespace std::chrono_literals;
    // Holding back the room list leaves time to open the menu while there is nothing in it. signIn
    // cannot be used here, because it would wait for those very rooms.
    service.delay("GET", QStringLiteral("/workspaces/%1/rooms").arg(northwindId()), 4s);
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    // Checked at once and not polled: if the rooms were already there, the rest of the test would
    // prove nothing.
    ASSERT_TRUE(app().workspaces()->rooms().isEmpty());

    QMenu *menu = app().menuBar()->menu();
    // The texts are read afresh on each call from the same menu object, so whatever they show was
    // changed in the open menu.
    const auto shown = [menu] {
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            texts.append(action->text());
        }
        return texts;
    };
    // popup returns immediately, whereas exec would block the test until the menu was closed.
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_TRUE(shown().contains(text("macApp.menu.noRooms"))) << qPrintable(shown().join(u'|'));
    capture(QStringLiteral("tray-menu-while-rooms-load"), *menu);

    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    ASSERT_TRUE(waitFor([&] { return app().presence()->status().kind == PresenceStatus::Kind::connected; }));
    // The placeholder, the room titles and the connection line may change in separate updates, so
    // all three are awaited together. A room's title may hold more than its name, hence the search
    // within each text.
    ASSERT_TRUE(waitFor([&] {
        const QStringList texts = shown();
        return texts.contains(text("macApp.menu.presenceConnected")) && !texts.contains(text("macApp.menu.noRooms"))
            && std::any_of(texts.begin(), texts.end(),
                           [](const QString &title) { return title.contains(QStringLiteral("Design")); });
    })) << qPrintable(shown().join(u'|'));
    // The menu has to have stayed open all along; an update that closed it would otherwise go
    // unnoticed.
    EXPECT_TRUE(menu->isVisible());
    capture(QStringLiteral("tray-menu-after-rooms-arrived"), *menu);
    menu->close();
}

// Two halves share one set of spies. A repeated snapshot must cause no signal at all, and one new
// occupant must cause exactly one change to one row. Resets, moves and inserts are watched as
// well, because they would make the view rebuild or shift its cards.
TEST_F(WorkspaceFlow, PresenceThatChangesNothingLeavesTheRoomsAloneAndAChangeTouchesItsRow)
{
    signIn();
    // The user's role comes in its own answer, which a loaded machine may
    // deliver after the rooms and presence; it redraws the screen once.
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->role().has_value(); }));
    RoomCellsModel *roomCells = cells();
    ASSERT_NE(roomCells, nullptr);
    QObject *screen
        = item(QStringLiteral("workspaceScreen"))->findChild<QObject *>(QStringLiteral("workspaceScreenModel"));
    RoomListModel *rooms = app().workspaces()->roomModel();
    PresenceStore *store = app().presence()->store();
    // A spy is a QObject and can be neither copied nor moved, so the vector holds pointers to
    // them.
    std::vector<std::unique_ptr<QSignalSpy>> quiet;
    // The casts give both models one type, which a braced list in a range-based for needs.
    for (QAbstractItemModel *model :
         {static_cast<QAbstractItemModel *>(roomCells), static_cast<QAbstractItemModel *>(rooms)}) {
        // The signals differ in their parameters. As strings they share one type and can be looped
        // over, which member pointers could not.
        for (const char *signal :
             {SIGNAL(modelReset()), SIGNAL(layoutChanged()), SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)),
              SIGNAL(rowsInserted(QModelIndex, int, int)), SIGNAL(rowsRemoved(QModelIndex, int, int))}) {
            quiet.push_back(std::make_unique<QSignalSpy>(model, signal));
        }
    }
    // The spies are created only after the role has arrived, so that the redraw it causes is not
    // counted.
    QSignalSpy cellChanges(roomCells, &QAbstractItemModel::dataChanged);
    QSignalSpy roomChanges(rooms, &QAbstractItemModel::dataChanged);
    QSignalSpy pagesChanged(roomCells, &RoomCellsModel::pagesChanged);
    QSignalSpy displayChanged(screen, SIGNAL(displayChanged()));
    QSignalSpy storeChanged(store, &PresenceStore::contentChanged);

    // The service says again what it said last.
    store->setLastSnapshotAt({});
    service.presence().broadcast(northwindId(), QStringLiteral("presence"), service.presence().snapshot(northwindId()));
    // The timestamp was emptied just above and turns valid only when a snapshot has been taken in.
    // Without this wait, the zero counts below could merely mean that the message had not arrived
    // yet.
    ASSERT_TRUE(waitFor([&] { return store->lastSnapshotAt().isValid(); }));
    EXPECT_EQ(storeChanged.count(), 0);
    EXPECT_EQ(cellChanges.count(), 0);
    EXPECT_EQ(pagesChanged.count(), 0);
    EXPECT_EQ(displayChanged.count(), 0);

    // Someone sits down in the first room shown: its card alone changes.
    const QString first = roomCells->data(roomCells->index(0), RoomCellsModel::RoomIdRole).toString();
    service.presence().seat(northwindId(), first, QStringLiteral("u-newcomer"));
    // The screen and the store are both awaited before counting, so that the numbers below are
    // read after the change has gone through.
    ASSERT_TRUE(waitFor([&] { return cellChanges.count() > 0; }));
    ASSERT_TRUE(waitFor([&] { return store->occupants().value(first).contains(QStringLiteral("u-newcomer")); }));
    EXPECT_EQ(storeChanged.count(), 1);
    // A single signal for row 0 shows that the change was narrowed down to the card of the room
    // someone joined.
    ASSERT_EQ(cellChanges.count(), 1);
    EXPECT_EQ(cellChanges.first().first().value<QModelIndex>().row(), 0);
    // Who sits in a room is not part of the room list, so that model has nothing to announce.
    EXPECT_EQ(roomChanges.count(), 0);
    EXPECT_EQ(displayChanged.count(), 0);
    for (const auto &spy : quiet) {
        // On failure the message names the signal that fired, as the spies in the list look alike.
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    }
}

// Follows a room from the dialog to the service and back into the grid, then moves another room to
// the top and lets it go again.
TEST_F(WorkspaceFlow, CreatingARoomAddsItAndPinningMovesIt)
{
    signIn();
    click(QStringLiteral("createRoomCard"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("createNameField")) != nullptr; }));
    typeInto(QStringLiteral("createNameField"), QStringLiteral("Quiet Corner"));
    QQuickItem *slugInput = item(QStringLiteral("createSlugField"))->findChild<QQuickItem *>(QStringLiteral("input"));
    // The slug is filled in from the name without being typed: Quiet Corner becomes quiet-corner,
    // in lower case with a hyphen for the space.
    EXPECT_EQ(slugInput->property("text").toString(), QStringLiteral("quiet-corner"));
    capture(QStringLiteral("create-room"));
    // Cleared right before submitting, so the single POST counted below belongs to this dialog.
    service.clearRequests();
    pressReturn();
    // The list growing and the dialog closing are separate effects, so each is awaited.
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 6; }));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("createNameField")) == nullptr; }));
    const QList<FakeRequest> posts = requestsTo("POST", QStringLiteral("/workspaces/%1/rooms").arg(northwindId()));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(bodyOf(posts.first()).value(QStringLiteral("name")).toString(), QStringLiteral("Quiet Corner"));
    EXPECT_EQ(bodyOf(posts.first()).value(QStringLiteral("slug")).toString(), QStringLiteral("quiet-corner"));
    capture(QStringLiteral("room-created"));

    const QString coffee = roomId("coffee");
    // The room must not be first already, or its arrival at the top would prove nothing.
    ASSERT_NE(app().workspaces()->rooms().first().id, coffee);
    chooseFromMenu(inCell(coffee, QStringLiteral("roomOptions")), text("workspace.roomCard.pinToTop"));
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().first().id == coffee; }));
    // The grid's own model has to agree with the store's order, as the cards are drawn from it.
    EXPECT_EQ(cells()->data(cells()->index(0), RoomCellsModel::KeyRole).toString(), coffee);
    EXPECT_TRUE(inCell(coffee, QStringLiteral("pinnedBadge"))->isVisible());
    const QList<FakeRequest> pins = requestsTo("PATCH", QStringLiteral("/rooms/") + coffee);
    ASSERT_EQ(pins.size(), 1);
    // Pinning sends neither name nor slug, so it cannot overwrite a rename made elsewhere in the
    // meantime.
    EXPECT_FALSE(bodyOf(pins.first()).contains(QStringLiteral("name")));
    EXPECT_FALSE(bodyOf(pins.first()).contains(QStringLiteral("slug")));
    capture(QStringLiteral("pinned"));

    chooseFromMenu(inCell(coffee, QStringLiteral("roomOptions")), text("workspace.roomCard.unpin"));
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().first().id != coffee; }));
}

// Goes through one settings dialog in order: a rename that succeeds, a slug the service refuses,
// and the deletion. Each step starts from what the one before it left.
TEST_F(WorkspaceFlow, RoomSettingsRenameAndRefusedSlugAndDelete)
{
    signIn();
    // Kept in a variable because roomId could not find the room once it has been deleted.
    const QString lobby = roomId("lobby");
    chooseFromMenu(inCell(lobby, QStringLiteral("roomOptions")), text("workspace.roomCard.roomSettings"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("roomNameField")) != nullptr; }));
    // With nothing edited there is nothing to save, so the button starts out disabled.
    EXPECT_FALSE(item(QStringLiteral("saveRoom"))->isEnabled());
    capture(QStringLiteral("settings-open"));

    // The typed text is added to what the field holds: Lobby and a leading-space Lab give Lobby
    // Lab, the name expected in the request.
    typeInto(QStringLiteral("roomNameField"), QStringLiteral(" Lab"));
    EXPECT_TRUE(item(QStringLiteral("saveRoom"))->isEnabled());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return requestsTo("PATCH", QStringLiteral("/rooms/") + lobby).size() == 1; }));
    // The whole body is compared, so a field that was not edited must not be sent along.
    EXPECT_EQ(bodyOf(requestsTo("PATCH", QStringLiteral("/rooms/") + lobby).first()),
              (QJsonObject {{QStringLiteral("name"), QStringLiteral("Lobby Lab")}}));
    // Once saved, the new name counts as unchanged and the button goes off again. Waiting for that
    // keeps the next edit apart from the rename.
    ASSERT_TRUE(waitFor([&] { return !item(QStringLiteral("saveRoom"))->isEnabled(); }));

    QQuickItem *slugInput = item(QStringLiteral("roomSlugField"))->findChild<QQuickItem *>(QStringLiteral("input"));
    // Set directly instead of typed, since typing would add to the slug already in the field. The
    // value belongs to another room, which is what the service will refuse.
    slugInput->setProperty("text", QStringLiteral("design"));
    // The warning comes up from the edit alone, before anything has been saved.
    EXPECT_TRUE(item(QStringLiteral("slugWarning"))->isVisible());
    click(QStringLiteral("saveRoom"));
    QQuickItem *message = item(QStringLiteral("roomSlugField"))->findChild<QQuickItem *>(QStringLiteral("message"));
    ASSERT_TRUE(
        waitFor([&] { return message->property("text").toString() == text("workspace.roomSettings.errorSlugTaken"); }));
    // The rename is still on record, so the last request is the one to look at. It carries only
    // the slug, because the name was settled by the earlier save.
    EXPECT_EQ(bodyOf(requestsTo("PATCH", QStringLiteral("/rooms/") + lobby).last()),
              (QJsonObject {{QStringLiteral("slug"), QStringLiteral("design")}}));
    capture(QStringLiteral("slug-taken"));

    // The button lies far down in a scrolling dialog, and a click is aimed at the item's position,
    // so it has to be brought into view first.
    scrollIntoView(item(QStringLiteral("deleteRoom")));
    click(QStringLiteral("deleteRoom"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("confirmDelete"))->isVisible(); }));
    capture(QStringLiteral("confirm-delete"));
    // Asking for confirmation adds content that may again lie outside the visible part, so
    // scrolling is repeated.
    scrollIntoView(item(QStringLiteral("confirmDelete")));
    click(QStringLiteral("confirmDelete"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("roomNameField")) == nullptr; }));
    // Deletion must send exactly one request, and the five rooms become four.
    EXPECT_EQ(requestsTo("DELETE", QStringLiteral("/rooms/") + lobby).size(), 1);
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 4; }));
    capture(QStringLiteral("deleted"));
}

// The first attempt is answered with an error and the second goes through, in the same dialog, so
// both the error's appearance and its removal are covered.
TEST_F(WorkspaceFlow, ARefusedNewInviteLinkSaysSoAndKeepsTheOldOne)
{
    // This points at the fake's own record. Changes made before sign-in are in the first load, and
    // the pointer still serves for the id later on.
    FakeRoom *lobby = state().room(roomId("lobby"));
    lobby->inviteCode = QStringLiteral("old-code");
    // Ninety minutes ahead by the fake's clock, so the code has not run out while the test uses
    // it.
    lobby->expiresAt = state().now().addSecs(5400);
    signIn();
    chooseFromMenu(inCell(lobby->id, QStringLiteral("roomOptions")), text("workspace.roomCard.roomSettings"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("inviteLinkField")) != nullptr; }));
    QQuickItem *link = item(QStringLiteral("inviteLinkField"))->findChild<QQuickItem *>(QStringLiteral("input"));
    // Only the end of the link is compared, which leaves the host open.
    EXPECT_TRUE(link->property("text").toString().endsWith(QStringLiteral("/i/old-code")));

    const QString path = QStringLiteral("/rooms/%1/invite-code").arg(lobby->id);
    // The scripted answer takes the place of the fake's normal one for the first attempt only; the
    // later attempt gets a new code.
    service.script("POST", path, FakeResponse::json(500, R"({"message":"Something broke"})"));
    click(QStringLiteral("regenerate"));
    // The first click merely brings up a warning. The request goes out after the confirmation.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("regenerateWarning"))->isVisible(); }));
    click(QStringLiteral("confirmRegenerate"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("inviteError"))->isVisible(); }));
    EXPECT_EQ(item(QStringLiteral("inviteError"))->property("text").toString(),
              text("workspace.roomSettings.regenerateFailed"));
    EXPECT_EQ(requestsTo("POST", path).size(), 1);
    // The service refused, so the old code still stands and the field must go on showing it.
    EXPECT_TRUE(link->property("text").toString().endsWith(QStringLiteral("/i/old-code")));
    capture(QStringLiteral("regenerate-refused"));

    // The next attempt goes through and the error goes with it.
    click(QStringLiteral("regenerate"));
    click(QStringLiteral("confirmRegenerate"));
    ASSERT_TRUE(waitFor([&] { return !item(QStringLiteral("inviteError"))->isVisible(); }));
    EXPECT_FALSE(link->property("text").toString().endsWith(QStringLiteral("/i/old-code")));
}

// The settings' scroll bar runs beside the fields, never over them, and a
// click on Copy link copies the link and says so on the button.
TEST_F(WorkspaceFlow, RoomSettingsScrollBesideTheFieldsAndCopyLinkSaysItCopied)
{
    FakeRoom *lobby = state().room(roomId("lobby"));
    lobby->inviteCode = QStringLiteral("lobby-code");
    lobby->expiresAt = state().now().addSecs(5400);
    signIn();
    QStringList copied;
    // Collects the text in a list, which leaves the system clipboard alone and lets the number of
    // copies be checked.
    app().workspaceInputs()->copyText = [&](const QString &text) { copied.append(text); };
    chooseFromMenu(inCell(lobby->id, QStringLiteral("roomOptions")), text("workspace.roomCard.roomSettings"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("copyInviteLink")) != nullptr; }));
    QQuickItem *bar = item(QStringLiteral("bodyScrollBar"));
    // The bar shows only when the content overflows. Without it the overlap checks below would
    // have nothing to compare with.
    ASSERT_TRUE(bar && bar->isVisible()) << "the settings are taller than the dialog";
    // The fields and the bar have different parents, so their rectangles can be compared only
    // after mapping them to the scene.
    const auto inScene = [](const QQuickItem *part) { return part->mapRectToScene(part->boundingRect()); };
    for (const char *name : {"roomNameField", "roomSlugField", "inviteLinkField", "copyInviteLink", "dangerZone"}) {
        QQuickItem *part = item(QString::fromLatin1(name));
        ASSERT_TRUE(part) << name;
        EXPECT_FALSE(inScene(part).intersects(inScene(bar))) << name << " lies under the scroll bar";
    }
    QQuickItem *dialog = item(QStringLiteral("copyInviteLink"));
    // Climbs from the button to the dialog's panel. The opacity that fades is on the panel's
    // parent, which is read next.
    while (dialog && dialog->objectName() != QLatin1String("panel")) {
        dialog = dialog->parentItem();
    }
    ASSERT_TRUE(dialog && waitFor([&] { return dialog->parentItem()->opacity() == 1.0; })) << "faded in";
    capture(QStringLiteral("room-settings-scroll-bar"));

    // Pressed near its trailing edge, where a bar over it would take the click.
    QQuickItem *copy = item(QStringLiteral("copyInviteLink"));
    EXPECT_EQ(copy->property("title").toString(), text("common.copyLink"));
    const QRectF button = inScene(copy);
    // Four pixels inside the right edge: a button reaching from 100 to 180 is pressed at 176.
    QTest::mouseClick(&window(), Qt::LeftButton, {}, QPointF(button.right() - 4, button.center().y()).toPoint());
    // The click is handled before mouseClick returns, so the result can be checked without
    // waiting.
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied.first().endsWith(QStringLiteral("/i/lobby-code")));
    // The changed title lasts only for a moment, so it is checked straight after the click and
    // before the picture is taken.
    EXPECT_EQ(copy->property("title").toString(), text("common.copied"));
    EXPECT_EQ(copy->property("systemImage").toString(), QStringLiteral("checkmark")) << "ticked while it says so";
    capture(QStringLiteral("room-settings-copied"));
}

// The link's host is not the fake service's, yet the room is joined: what counts is the path,
// which names the workspace and the room.
TEST_F(WorkspaceFlow, AForeignHostsRoomLinkJoinsThatRoom)
{
    signIn();
    click(QStringLiteral("joinByLinkButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("linkField")) != nullptr; }));
    typeInto(QStringLiteral("linkField"), QStringLiteral("https://elsewhere.example/r/northwind/design"));
    capture(QStringLiteral("join-by-link"));
    service.clearRequests();
    pressReturn();
    // A request for this room's token shows which room is being joined, as its path contains the
    // room's id.
    const QString grant = QStringLiteral("/rooms/%1/livekit-token").arg(roomId("design"));
    ASSERT_TRUE(waitFor([&] { return requestsTo("POST", grant).size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    // The link has only slugs, so one lookup has to turn them into the room's id before the token
    // can be asked for.
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/workspaces/by-slug/northwind/rooms/by-slug/design")).size(), 1);
    capture(QStringLiteral("in-the-call"));
}

TEST_F(WorkspaceFlow, ALinkFilledInFromTheClipboardGivesWayToTheOneTypedOverIt)
{
    signIn();
    const QString lobbyLink = QStringLiteral("https://elsewhere.example/r/northwind/lobby");
    // Set before the dialog is opened, so that the link is there to be filled in.
    app().workspaceInputs()->pastedText = [&] { return lobbyLink; };
    click(QStringLiteral("joinByLinkButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("linkField")) != nullptr; }));
    QQuickItem *input = item(QStringLiteral("linkField"))->findChild<QQuickItem *>(QStringLiteral("input"));
    // The keys below go to whatever has the focus, so typing must not begin before the field has
    // it.
    ASSERT_TRUE(waitFor([&] { return input->hasActiveFocus(); }));
    // Selected text is replaced by the first key typed, which is how the filled-in link gives way.
    // The strings are converted so that a failure prints them readably.
    EXPECT_EQ(input->property("selectedText").toString().toStdString(), lobbyLink.toStdString())
        << "the filled-in link is selected";
    // The modal fades in around it.
    QQuickItem *modal = item(QStringLiteral("linkField"))->parentItem();
    // Climbs until an ancestor has the backdrop somewhere below it; that ancestor is the one whose
    // opacity is animated.
    while (modal && !modal->findChild<QQuickItem *>(QStringLiteral("backdrop"))) {
        modal = modal->parentItem();
    }
    ASSERT_TRUE(modal);
    ASSERT_TRUE(waitFor([&] { return modal->opacity() == 1; }));
    capture(QStringLiteral("join-by-link-filled-in"));

    const QString designLink = QStringLiteral("https://elsewhere.example/r/northwind/design");
    // Keys go to the window one at a time, as from a keyboard, so that the selection is really
    // overwritten. The link is plain ASCII, so the conversion to Latin-1 loses nothing.
    for (const QChar character : designLink) {
        QTest::keyClick(&window(), character.toLatin1());
    }
    EXPECT_EQ(input->property("text").toString().toStdString(), designLink.toStdString());
    service.clearRequests();
    pressReturn();
    // The request must be for the design room; one for the lobby would mean that the filled-in
    // link had won.
    ASSERT_TRUE(waitFor([&] {
        return requestsTo("POST", QStringLiteral("/rooms/%1/livekit-token").arg(roomId("design"))).size() == 1;
    }));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
}

// Three links are pasted in turn: one with an escaped slash, one with a dot segment and one with a
// whole escaped path. After each, the raw request targets show whether the link stayed within its
// own endpoint.
TEST_F(WorkspaceFlow, PastedLinksReachOnlyTheEndpointTheyName)
{
    signIn();
    const auto paste = [&](const QString &link) {
        click(QStringLiteral("joinByLinkButton"));
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("linkField")) != nullptr; }));
        typeInto(QStringLiteral("linkField"), link);
        // Cleared after the link is typed and before Return, so the targets read later come from
        // this link.
        service.clearRequests();
        pressReturn();
    };
    // The targets are taken undecoded, since the difference between an escaped slash and a real
    // one is what the checks are about.
    const auto targets = [&] {
        QStringList all;
        for (const FakeRequest &request : service.requests()) {
            all.append(QString::fromUtf8(request.target));
        }
        return all;
    };

    paste(QStringLiteral("https://elsewhere.example/r/a%2Fb/c"));
    QQuickItem *field = item(QStringLiteral("linkField"));
    ASSERT_TRUE(waitFor([&] {
        return field->findChild<QQuickItem *>(QStringLiteral("message"))->property("text").toString()
            == text("workspace.joinByLink.errorNotFound");
    }));
    // The escape must survive. Decoded, a%2Fb would become two path segments and the request would
    // address something else.
    EXPECT_EQ(targets(), QStringList {QStringLiteral("/workspaces/by-slug/a%2Fb/rooms/by-slug/c")});
    capture(QStringLiteral("not-found"));
    // The dialog stays open after an error and has to be closed, because each paste opens it anew.
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("linkField")) == nullptr; }));

    // A dot segment never becomes a payload, so it is no room link at all.
    paste(QStringLiteral("/r/northwind/.."));
    ASSERT_TRUE(waitFor([&] {
        return item(QStringLiteral("linkField"))->findChild<QQuickItem *>(QStringLiteral("message"))->property("text")
            == text("workspace.joinByLink.errorNotLink");
    }));
    // A request that must not happen cannot be polled for, so it is given a moment to turn up
    // before the list is found empty.
    QTest::qWait(100);
    EXPECT_EQ(targets(), QStringList());
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("linkField")) == nullptr; }));

    // An escaped path stays inside the instant-room code it was pasted as.
    paste(QStringLiteral("/i/..%2F..%2Frooms%2FR%2Flock%3F"));
    ASSERT_TRUE(waitFor([&] { return !service.requests().isEmpty(); }));
    ASSERT_TRUE(
        waitFor([&] { return item(QStringLiteral("callNotice")) && item(QStringLiteral("callNotice"))->isVisible(); }));
    // Joining may ask more than one thing, so each request made is checked and not just the first.
    for (const QString &target : targets()) {
        // The hex digits of an escape may be in either case, %2F or %2f, so the comparison ignores
        // case.
        EXPECT_TRUE(target.startsWith(QStringLiteral("/i/..%2F..%2Frooms%2FR%2Flock%3F/"), Qt::CaseInsensitive))
            << qPrintable(target);
    }
    // Decoded, the pasted code would read ../../rooms/R/lock? and, resolved from /i/, would end at
    // /rooms/R/lock. No such request may have been made.
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/rooms/R/lock")).isEmpty());
    capture(QStringLiteral("instant-refused"));
}

TEST_F(WorkspaceFlow, CreatingARoomWithoutAWorkspaceSaysSo)
{
    // This account is added without any workspace and must exist before the app launches and signs
    // in with it.
    auth.addAccount({.id = QStringLiteral("u-solo"),
                     .email = QStringLiteral("solo@plendix.test"),
                     .password = QStringLiteral("solo"),
                     .name = QStringLiteral("Solo Sam")});
    // The steps of signIn are spelled out here, because that helper waits for demo rooms this
    // account will not get.
    launch();
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("emailField")) != nullptr; }));
    typeInto(QStringLiteral("emailField"), QStringLiteral("solo@plendix.test"));
    typeInto(QStringLiteral("passwordField"), QStringLiteral("solo"));
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    // An empty list alone could mean that loading was still under way, so the end of loading is
    // awaited.
    ASSERT_TRUE(waitFor([&] { return !app().workspaces()->isLoading(); }));
    // With no workspace to name, the pill shows an ellipsis.
    EXPECT_EQ(item(QStringLiteral("workspacePillName"))->property("text").toString(), QStringLiteral("\u2026"));
    capture(QStringLiteral("no-workspace"));

    click(QStringLiteral("createRoomCard"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("createNameField")) != nullptr; }));
    typeInto(QStringLiteral("createNameField"), QStringLiteral("Nowhere"));
    service.clearRequests();
    pressReturn();
    QQuickItem *message = item(QStringLiteral("createSlugField"))->findChild<QQuickItem *>(QStringLiteral("message"));
    ASSERT_TRUE(
        waitFor([&] { return message->property("text").toString() == text("workspace.createRoom.errorNoWorkspace"); }));
    // The refusal leaves the dialog open with its message, and the check after it makes sure that
    // nothing was sent to the service.
    EXPECT_NE(item(QStringLiteral("createNameField")), nullptr);
    EXPECT_TRUE(service.requests("POST").isEmpty());
    capture(QStringLiteral("create-refused"));
}

// The same row is pressed twice: the first time the question is cancelled and nothing may change,
// the second time it is confirmed and the workspace changes while the call goes on.
TEST_F(WorkspaceFlow, SwitchingWorkspaceDuringACallAsksFirst)
{
    signIn();
    click(QStringLiteral("cell-") + roomId("design"));
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    // The join loads the room's chat history; only what comes after counts below.
    ASSERT_TRUE(waitFor([&] {
        return std::ranges::any_of(service.requests("GET"),
                                   [](const FakeRequest &request) { return request.target.contains("/messages"); });
    }));
    const QString sideProject = state().workspaceBySlug(QStringLiteral("side-project"))->id;

    // The call has the main window; a second workspace window on the same
    // models stands in for the window that stays beside a call.
    QQuickView beside(window().engine(), nullptr);
    // The initial properties are used when the root object is created, so they must be given
    // before the source is set. Passing the app's own inputs ties this window to the same models.
    beside.setInitialProperties({{QStringLiteral("inputs"), QVariant::fromValue(app().workspaceInputs())}});
    beside.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Plendix/WorkspaceWindow/WorkspaceView.qml")));
    beside.setResizeMode(QQuickView::SizeRootObjectToView);
    beside.resize(1100, 720);
    beside.show();
    // The window must be on screen before it can be pressed or grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beside));
    ASSERT_NE(beside.rootObject(), nullptr);
    // This second window gets its own find and press, which search below its root and send the
    // mouse to it instead of the main window.
    const auto find = [&](const QString &name) { return itemBelow(beside.rootObject(), name); };
    const auto press = [&](const QString &name) {
        QQuickItem *target = find(name);
        ASSERT_NE(target, nullptr) << qPrintable(name);
        QTest::mouseClick(&beside, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    };
    service.clearRequests();

    press(QStringLiteral("workspaceRow-") + sideProject);
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("leaveConfirm")) != nullptr; }));
    QTest::qWait(300);
    beside.grabWindow().save(
        QStringLiteral(PLENDIX_SCREENS_DIR "/WorkspaceFlow-SwitchingWorkspaceDuringACallAsksFirst-beside.png"));
    press(QStringLiteral("leaveCancel"));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("leaveConfirm")) == nullptr; }));
    // Gives a stray request time to show up before the record is checked for being empty.
    QTest::qWait(100);
    EXPECT_EQ(app().workspaces()->selected()->slug, QStringLiteral("northwind"));
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::connected);
    // Reports each unexpected request by method and target, so a failure says what was asked and
    // not just how many times.
    for (const FakeRequest &request : service.requests()) {
        ADD_FAILURE() << "a cancelled switch asked " << request.method.constData() << ' ' << request.target.constData();
    }

    // Confirming switches and leaves the call to the shell.
    press(QStringLiteral("workspaceRow-") + sideProject);
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("leaveConfirm")) != nullptr; }));
    press(QStringLiteral("leaveConfirm"));
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->selected()->id == sideProject; }));
    // Switching does not hang up by itself: the call is still connected right after the new
    // workspace is selected.
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::connected);
}

// Walks through the list's states in order, empty, loading, filled and failed, and in between
// opens one transcript to copy and save it. The service's state is changed between visits, so the
// sidebar is left and reopened to load it again.
TEST_F(WorkspaceFlow, TheTranscriptsListOpensATranscriptToReadCopyAndSave)
{
    signIn();
    QStringList copied;
    QStringList revealed;
    app().workspaceInputs()->copyText = [&](const QString &text) { copied.append(text); };
    app().workspaceInputs()->revealFile = [&](const QString &path) { revealed.append(path); };
    const auto shown = [&](const char *objectName) {
        QQuickItem *found = item(QString::fromUtf8(objectName));
        return found && found->isVisible();
    };
    const auto showTranscripts
        = [&] { chooseFromMenu(item(QStringLiteral("workspacePill")), text("workspace.menu.transcripts")); };
    // Captured with the pointer off the sidebar and the dialog faded in.
    const auto captureStill = [&](const QString &name) {
        QTest::mouseMove(&window(), QPoint(window().width() - 8, window().height() - 8));
        QQuickItem *modal = item(QStringLiteral("transcriptDetailModal"))->property("item").value<QQuickItem *>();
        ASSERT_TRUE(waitFor([&] { return !modal || modal->opacity() == 1.0; }));
        capture(name);
    };

    showTranscripts();
    // Nothing has been added yet, so the empty hint appears and there is no link to a full list.
    ASSERT_TRUE(waitFor([&] { return shown("transcriptsEmpty"); }));
    EXPECT_FALSE(shown("seeAllTranscripts"));
    captureStill(QStringLiteral("transcripts-empty"));

    FakeTranscriptRoutes &routes = FakeTranscriptRoutes::of(service);
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);
    const QString review = routes.addCompleted(northwindId(), QStringLiteral("Design review"), start).id();
    // The reference reaches the fake's own entry, so the two fields set below change what the
    // service will answer with.
    FakeTranscript &live = routes.addCompleted(
        northwindId(), QStringLiteral("Quarterly planning with the whole product and engineering group"),
        start.addDays(1));
    live.entry.insert(QStringLiteral("status"), QStringLiteral("IN_PROGRESS"));
    live.entry.insert(QStringLiteral("hasSummary"), false);
    const QString listPath = QStringLiteral("/workspaces/%1/transcripts").arg(northwindId());
    // Held back so that the loading hint can be seen.
    service.delay("GET", listPath, std::chrono::milliseconds(1500));
    // Going back and opening the list again makes the app ask the service once more, this time
    // with the delay in force.
    click(QStringLiteral("sidebarBack"));
    showTranscripts();
    ASSERT_TRUE(waitFor([&] { return shown("transcriptsLoading"); }));
    captureStill(QStringLiteral("transcripts-loading"));
    ASSERT_TRUE(waitFor([&] { return shown("seeAllTranscripts"); }));
    EXPECT_TRUE(shown(("transcriptRow-" + review).toUtf8().constData()));
    captureStill(QStringLiteral("transcripts-list"));

    QQuickItem *row = item(QStringLiteral("transcriptRow-") + review);
    // Each row may have its own copy button, so it is looked up below this row and pressed 12
    // pixels in from its corner.
    QTest::mouseClick(&window(), Qt::LeftButton, {},
                      itemBelow(row, QStringLiteral("copy-summary"))->mapToScene({12, 12}).toPoint());
    ASSERT_TRUE(waitFor([&] { return copied.size() == 1; }));
    // The copied text opens with the summary's title, which differs from the room name Design
    // review that was added. The dialog's heading below uses the same title.
    EXPECT_TRUE(copied.first().startsWith(QStringLiteral("Weekly sync")));
    click(QStringLiteral("seeAllTranscripts"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().endsWith("/workspaces/" + northwindId() + "/transcripts"));

    click(QStringLiteral("transcriptRow-") + review);
    ASSERT_TRUE(waitFor([&] { return shown("transcriptBody"); }));
    EXPECT_EQ(item(QStringLiteral("transcriptDetailModal"))
                  ->findChild<QQuickItem *>(QStringLiteral("title"))
                  ->property("text")
                  .toString(),
              QStringLiteral("Weekly sync"));
    captureStill(QStringLiteral("transcript-detail"));

    click(QStringLiteral("copyTab"));
    // The summary was copied first, so this is the second entry. With the transcript tab open, the
    // button copies the spoken lines.
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied.last().contains(QStringLiteral("[00:01] Ana: Hello everyone")));
    QQuickItem *summaryTab = itemBelow(item(QStringLiteral("transcriptTabs")), QStringLiteral("segment1"));
    QTest::mouseClick(&window(), Qt::LeftButton, {},
                      summaryTab->mapToScene({summaryTab->width() / 2, summaryTab->height() / 2}).toPoint());
    ASSERT_TRUE(waitFor([&] { return shown("summaryDisclaimer"); }));
    click(QStringLiteral("downloadTranscript"));
    ASSERT_TRUE(waitFor([&] { return shown("showSavedFile"); }));
    // The downloads hook is left alone here, so the file goes to the system's standard place. The
    // next check makes sure that this lies within the test's own home folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_TRUE(downloads.startsWith(home.path()));
    // The file is named after the room and the day the call began, not after the summary's title.
    const QString saved = QDir(downloads).filePath(QStringLiteral("Design review-2024-05-06.txt"));
    EXPECT_TRUE(QFile::exists(saved));
    // The footer may still be settling where the link lands: click until it
    // has been heard.
    ASSERT_TRUE(waitFor([&] {
        // Clicks again only while nothing has been heard, so a click that arrived is not repeated.
        if (revealed.isEmpty()) {
            click(QStringLiteral("showSavedFile"));
        }
        return !revealed.isEmpty();
    }));
    EXPECT_EQ(revealed.first(), saved);
    captureStill(QStringLiteral("transcript-summary-saved"));

    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !shown("transcriptBody"); }));

    // A detail that does not come, and a list that does not come.
    service.script("GET", listPath + QLatin1Char('/') + review, FakeResponse::json(500, R"({"message":"Down"})"));
    // The same transcript opened without trouble before. That the error shows now means opening it
    // asks the service again instead of reusing the earlier answer.
    click(QStringLiteral("transcriptRow-") + review);
    ASSERT_TRUE(waitFor([&] { return shown("transcriptFailed"); }));
    // There is no text to copy after a failed load, so the button must be off.
    EXPECT_FALSE(item(QStringLiteral("copyTab"))->isEnabled());
    captureStill(QStringLiteral("transcript-detail-failed"));
    click(QStringLiteral("closeTranscript"));
    ASSERT_TRUE(waitFor([&] { return !shown("transcriptFailed"); }));

    // From here on the fake's transcript routes refuse, so reopening the list brings the error in
    // place of the rows seen earlier.
    routes.setRefusal(503);
    click(QStringLiteral("sidebarBack"));
    showTranscripts();
    ASSERT_TRUE(waitFor([&] { return shown("transcriptsError"); }));
    EXPECT_EQ(item(QStringLiteral("transcriptsError"))->property("text").toString(),
              QStringLiteral("Transcripts are unavailable"));
    EXPECT_FALSE(shown("seeAllTranscripts"));
    captureStill(QStringLiteral("transcripts-error"));

    // The copies' feedback waits out its two seconds in real time; none may
    // still be pending when the test program ends.
    QTest::qWait(int(CopyFeedback::kDuration.count()));
}
