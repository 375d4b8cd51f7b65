/*
 * Scripts page answers on the fake service, or fills its room list, and checks how the client
 * walks a paged list. A list call sends a request, collects the items received and, while an
 * answer carries nextCursor, asks again with that cursor. The tests compare the joined result or
 * the error with the requests the fake recorded, so the number and order of requests are pinned
 * down as well as the outcome.
 */
#include "service/WorkspacesAPIFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// An absent cursor leaves the key out and so ends the list, while a null QString is written as
// "nextCursor":"", which still counts as a cursor.
QByteArray workspacePage(const QStringList &ids, const std::optional<QString> &nextCursor)
{
    QJsonArray items;
    for (const QString &id : ids) {
        items.append(QJsonObject {{"id", id}, {"name", id}, {"slug", id}, {"createdAt", "2026-01-01T00:00:00Z"}});
    }
    QJsonObject page {{"items", items}};
    if (nextCursor) {
        page.insert("nextCursor", *nextCursor);
    }
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

QStringList idsOf(const QList<Workspace> &workspaces)
{
    QStringList ids;
    for (const Workspace &workspace : workspaces) {
        ids.append(workspace.id);
    }
    return ids;
}

QStringList targets(const QList<FakeRequest> &requests)
{
    QStringList sent;
    for (const FakeRequest &request : requests) {
        sent.append(QString::fromUtf8(request.target));
    }
    return sent;
}

class WorkspacesAPIPagingTest : public WorkspacesAPIFixture
{
protected:
    // Scripted answers are used up in the order queued, one for a request, so the pages must be
    // given in the order the client will ask for them.
    void answerPages(const QList<QByteArray> &pages)
    {
        for (const QByteArray &page : pages) {
            service.script("GET", "/workspaces", FakeResponse::json(200, page));
        }
    }
};

TEST_F(WorkspacesAPIPagingTest, OnePageIsOneRequestWithTheLimitAlone)
{
    answerPages({workspacePage({"a", "b"}, std::nullopt)});
    EXPECT_EQ(idsOf(await(api().listWorkspaces())), (QStringList {"a", "b"}));
    EXPECT_EQ(targets(service.requests()), QStringList {"/workspaces?limit=100"});
}

TEST_F(WorkspacesAPIPagingTest, FollowsEncodedCursorsAskingForATokenEveryPage)
{
    // The space and the characters &, =, + and ? must come out escaped; a bare & would cut the
    // cursor short and start another query parameter.
    answerPages({workspacePage({"a"}, QStringLiteral("p2 &=+?/:-~")), workspacePage({"b"}, QString()),
                 workspacePage({"c"}, std::nullopt)});
    EXPECT_EQ(idsOf(await(api().listWorkspaces())), (QStringList {"a", "b", "c"}));
    EXPECT_EQ(targets(service.requests()),
              (QStringList {
                  "/workspaces?limit=100",
                  "/workspaces?limit=100&cursor=p2%20%26%3D%2B%3F/:-~",
                  "/workspaces?limit=100&cursor=",
              }));
    EXPECT_EQ(tokenRequests, 3);
}

TEST_F(WorkspacesAPIPagingTest, StopsWithoutErrorAfterFiftyPages)
{
    // Each answer names a further page, so only the client's own cap can end the loop.
    service.script("GET", "/workspaces", FakeResponse::json(200, workspacePage({"w"}, QStringLiteral("again"))),
                   FakeService::kEveryTime);
    EXPECT_EQ(await(api().listWorkspaces()).size(), WorkspacesAPI::kMaxPages);
    EXPECT_EQ(service.requests().size(), WorkspacesAPI::kMaxPages);
}

TEST_F(WorkspacesAPIPagingTest, AFailedPageFailsTheWholeList)
{
    answerPages({workspacePage({"a"}, QStringLiteral("2")), workspacePage({"b"}, QStringLiteral("3"))});
    // Two good pages come first, which shows that items already received are dropped when a later
    // request fails.
    service.script("GET", "/workspaces", FakeResponse::json(503, R"({"message":"Try again later"})"));
    const APIError error = awaitError<APIError>(api().listWorkspaces());
    EXPECT_EQ(error, APIError(503, "Try again later"));
    EXPECT_EQ(service.requests().size(), 3);

    service.clearRequests();
    // The second page's item lacks createdAt. The coding path counts within that page, so it says
    // items[0] although one workspace came before.
    answerPages({workspacePage({"a"}, QStringLiteral("2")), R"({"items":[{"id":"b","name":"b","slug":"b"}]})"});
    EXPECT_EQ(awaitError<DecodingError>(api().listWorkspaces()).codingPath(), QStringLiteral("items[0].createdAt"));
    EXPECT_EQ(service.requests().size(), 2);
}

TEST_F(WorkspacesAPIPagingTest, AFailingTokenProviderStopsBeforeTheFirstPage)
{
    tokenFails = true;
    awaitError<TokenUnavailable>(api().listRooms(workspaceId));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(WorkspacesAPIPagingTest, ListsEveryRoomOfAWorkspaceAcrossTheServicesPages)
{
    FakeWorkspaceState &state = service.workspaceState();
    QStringList expected {roomId};
    // The fixture's room comes first and indexes 1 to 119 make 120 in all; at 100 a page, the
    // second request starts at cursor 100 and gets the last 20.
    for (int index = 1; index < 120; ++index) {
        expected.append(state.addRoom(workspaceId, "Room", QStringLiteral("room-%1").arg(index), ada).id);
    }
    const QList<Room> rooms = await(api().listRooms(workspaceId));
    QStringList ids;
    for (const Room &room : rooms) {
        ids.append(room.id);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(targets(service.requests()),
              (QStringList {
                  "/workspaces/" + workspaceId + "/rooms?limit=100",
                  "/workspaces/" + workspaceId + "/rooms?limit=100&cursor=100",
              }));
}

} // namespace
