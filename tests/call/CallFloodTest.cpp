/*
 * Sends Ada's engine more than it may keep and checks that each store stops at its limit: chat
 * messages per sender and second, the chat log, strokes per author, points per stroke and cached
 * metadata. Chat goes out as raw data through Bo's media room, drawings through his engine, and
 * metadata changes straight through the hub. The tests wait for the last item they expect, then
 * count. The quota's second passes only when `marks` is advanced, so a test either stands still to
 * exceed it or steps on to stay within it.
 */
#include "call/CallWithWatcher.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace std::chrono_literals;

// Bo floods Ada's engine through his own: whatever he sends, what Ada holds
// stays bounded.
class CallFlood : public CallWithWatcher
{
protected:
    static QByteArray chatPayload(int number)
    {
        // The number sets the time as well as the id, so a higher number is a later message:
        // number 60 is one minute after number 0.
        const QDateTime createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(number);
        const QJsonObject message {
            {QStringLiteral("type"), QStringLiteral("chat")},
            {QStringLiteral("id"), QStringLiteral("m%1").arg(number)},
            {QStringLiteral("body"), QStringLiteral("flood")},
            {QStringLiteral("createdAt"), createdAt.toString(Qt::ISODateWithMs)},
        };
        return QJsonDocument(message).toJson(QJsonDocument::Compact);
    }

    void chatFromBo(int number) { await(bo->mediaRoom()->local().publishData(chatPayload(number), "chat", true)); }

    static DrawingPayload opening(const QString &strokeId)
    {
        return DrawingPayload::start({strokeId, "TR_share", 0.0038, std::nullopt, {0.5, 0.5}});
    }

    QList<Stroke> strokesOfBo() const
    {
        // Reads adaEngine directly because ada() is not const, so the engine must already exist.
        QList<Stroke> strokes = adaEngine->strokes()->strokes();
        strokes.removeIf([this](const Stroke &stroke) { return stroke.authorIdentity != boId; });
        return strokes;
    }

    QString lastChatId() const
    {
        const QList<ChatMessage> &messages = adaEngine->chat()->messages();
        // An empty log gives an empty id, which lets a test poll this before the first message is
        // in.
        return messages.isEmpty() ? QString() : messages.last().id;
    }
};

TEST_F(CallFlood, OneSendersMessagesPastTheQuotaOfASecondAreDropped)
{
    constexpr int quota = DataMessageQuota::kMostPerSecond;
    for (int number = 0; number < quota + 100; ++number) {
        chatFromBo(number);
    }
    // A message from another sender gets through although Bo has used up his quota, which shows
    // that senders are counted separately. It is also the marker to wait for, since Bo's last
    // messages never appear.
    fromWatcher(chatPayload(10000), "chat", true);
    ASSERT_TRUE(waitUntil([&] { return lastChatId() == "m10000"; }));
    settle();
    EXPECT_EQ(ada().chat()->messages().size(), quota + 1) << "the others' messages still pass";

    // A second later Bo has a fresh quota, so the total grows from quota + 1 to quota + 2.
    marks.advance(1s);
    chatFromBo(20000);
    ASSERT_TRUE(waitUntil([&] { return lastChatId() == "m20000"; }));
    EXPECT_EQ(ada().chat()->messages().size(), quota + 2);
}

TEST_F(CallFlood, TheChatLogKeepsOnlyTheLatestMessages)
{
    constexpr int sent = ChatLog::kLongestLog + 150;
    for (int number = 0; number < sent; ++number) {
        chatFromBo(number);
        // Each batch of 100 has to arrive before the clock moves, so that it is counted within its
        // own second and the quota drops none of it.
        if ((number + 1) % 100 == 0) {
            ASSERT_TRUE(waitUntil([&] { return lastChatId() == QStringLiteral("m%1").arg(number); }));
            marks.advance(1s);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return lastChatId() == QStringLiteral("m%1").arg(sent - 1); }));
    EXPECT_EQ(ada().chat()->messages().size(), ChatLog::kLongestLog);
    // With 150 messages too many, m0 to m149 have gone and m150 is the oldest one left.
    EXPECT_EQ(ada().chat()->messages().first().id, QStringLiteral("m%1").arg(sent - ChatLog::kLongestLog));

    // An old message cannot push a newer one out of a full log.
    chatFromBo(0);
    // Nothing is expected to change, so there is no condition to wait for; settling gives the old
    // message time to arrive first.
    settle();
    EXPECT_EQ(ada().chat()->messages().first().id, QStringLiteral("m%1").arg(sent - ChatLog::kLongestLog));
}

TEST_F(CallFlood, StrokesPerAuthorAndPointsPerStrokeAreCappedAndFadeWithoutACanvas)
{
    constexpr qsizetype most = StrokeStore::kMostStrokesPerAuthor;
    for (qsizetype number = 0; number < most + 50; ++number) {
        await(bo->messages()->publishDrawing(opening(QStringLiteral("s%1").arg(number))));
    }
    const QString last = QStringLiteral("s%1").arg(most + 49);
    ASSERT_TRUE(waitUntil([&] { return !strokesOfBo().isEmpty() && strokesOfBo().last().id == last; }));
    EXPECT_EQ(strokesOfBo().size(), most);
    // Of s0 up to s(most + 49) the oldest 50 make way, which leaves s50 in front.
    EXPECT_EQ(strokesOfBo().first().id, QStringLiteral("s50"));

    // Starts a new second, so the strokes just sent do not use up the quota for the points.
    marks.advance(1s);
    const QList<DrawingPoint> batch(100, DrawingPoint {0.25, 0.75});
    for (qsizetype sent = 0; sent < StrokeStore::kMostPointsPerStroke + 2000; sent += batch.size()) {
        await(bo->messages()->publishDrawing(DrawingPayload::points(last, batch)));
    }
    ASSERT_TRUE(waitUntil([&] { return strokesOfBo().last().points.size() == StrokeStore::kMostPointsPerStroke; }));
    // The cap is reached while surplus points may still be on their way; once they are in, the
    // size must not have moved.
    settle();
    EXPECT_EQ(strokesOfBo().last().points.size(), StrokeStore::kMostPointsPerStroke);

    // The strokes were never finished, so the grace for unfinished ones passes before the time
    // shown in full and the fade.
    marks.advance(StrokeStore::kUnfinishedGrace + StrokeStore::kFullyShownLength + StrokeStore::kFadeLength);
    ASSERT_TRUE(waitUntil([&] { return ada().strokes()->strokes().isEmpty(); })) << "pruned with no canvas shown";
}

TEST_F(CallFlood, MetadataThatKeepsChangingKeepsTheCacheBounded)
{
    const int changes = static_cast<int>(CallRoster::kLargestMetadataCache) + 50;
    for (int number = 0; number < changes; ++number) {
        const QString avatar = QStringLiteral("https://a.example/%1.png").arg(number);
        hub.setParticipantMetadata(roomId, boId, QStringLiteral(R"({"avatarUrl":"%1"})").arg(avatar));
        // Waiting for each avatar makes sure that every change is really processed, not just the
        // last one.
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().at(1).avatarKey == avatar; }));
    }
    // Only the upper bound is fixed, which leaves open how the cache makes room; the next check
    // shows that something is cached at all.
    EXPECT_LE(ada().roster()->metadataCacheSize(), CallRoster::kLargestMetadataCache);
    EXPECT_GT(ada().roster()->metadataCacheSize(), 0);
}

} // namespace
