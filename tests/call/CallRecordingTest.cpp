/*
 * Runs recording and lock through a whole call session: Ada joins on the in-process hub, and her
 * requests go to the fake service. Changes of the room's metadata travel from the hub into her
 * session and come out as flags and cues. Requests go the other way and leave those flags alone,
 * so a test that wants a flag to change sets the metadata itself. A failed request shows up as the
 * device notice of her own media.
 */
#include "call/CallFixture.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using FakeRoutes::refuse;

// The starter's name stays in the metadata when the flag is false, so the two texts differ in the
// flag alone.
QString recordingMetadata(bool recording)
{
    const QJsonObject metadata {{QStringLiteral("recording"), recording},
                                {QStringLiteral("startedByName"), QStringLiteral("Ada")}};
    return QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
}

// Ada, who may record and lock the room, is in the call when each test
// begins unless it says otherwise; the call's log lines are collected.
class CallRecording : public CallFixture
{
protected:
    void joinAda() { ASSERT_TRUE(await(ada().join(roomId))); }
    // Waits for the flag and then settles, so that a cue following the change has been collected.
    // When the flag already has the wanted value the wait is over at once, and settling alone
    // gives the metadata time to arrive.
    void setRecordingMetadata(bool recording)
    {
        hub.setRoomMetadata(roomId, recordingMetadata(recording));
        ASSERT_TRUE(waitUntil([&] { return ada().recordingAndLock()->isRecording() == recording; }));
        settle();
    }
    // The change is the last part of the path, "start" or "stop".
    QString recordingPath(const char *change) const
    {
        return QStringLiteral("/rooms/%1/recording/%2").arg(roomId, QString::fromLatin1(change));
    }
    QString lockPath() const { return QStringLiteral("/rooms/%1/lock").arg(roomId); }

    LogCapture log {Log::Category::call};
};

TEST_F(CallRecording, ARecordingRunningAtJoinIsSilentAndItsLaterEndSounds)
{
    // Set before the join, so that the first metadata Ada reads already says a recording is
    // running.
    hub.setRoomMetadata(roomId, recordingMetadata(true));
    joinAda();

    EXPECT_TRUE(ada().recordingAndLock()->isRecording());
    EXPECT_EQ(ada().recordingAndLock()->recordingStartedByName(), QStringLiteral("Ada"));
    EXPECT_TRUE(adaCues.isEmpty());

    setRecordingMetadata(false);
    // Repeats the stop, and the next metadata changes the lock but not the recording. Waiting for
    // the lock proves that this last reading was applied, so the single stop cue checked below
    // holds after three readings of false.
    setRecordingMetadata(false);
    hub.setRoomMetadata(roomId, QStringLiteral("{\"recording\":false,\"locked\":true}"));
    ASSERT_TRUE(waitUntil([&] { return ada().recordingAndLock()->isLocked(); }));

    EXPECT_EQ(adaCues, QList<CallCue> {CallCue::recordingStopped});

    setRecordingMetadata(true);

    EXPECT_EQ(adaCues, (QList<CallCue> {CallCue::recordingStopped, CallCue::recordingStarted}));
}

TEST_F(CallRecording, EveryConnectionReadsTheFlagSilentlyFirst)
{
    joinAda();
    setRecordingMetadata(true);
    ASSERT_EQ(adaCues, QList<CallCue> {CallCue::recordingStarted});
    await(ada().leave());
    // The recording ends while Ada is away. Her session last knew it as running, so a comparison
    // with that old value would wrongly sound a stop on the second join.
    hub.setRoomMetadata(roomId, recordingMetadata(false));

    joinAda();

    EXPECT_FALSE(ada().recordingAndLock()->isRecording());
    EXPECT_EQ(adaCues, QList<CallCue> {CallCue::recordingStarted});
}

TEST_F(CallRecording, AGrantedRequestLeavesTheFlagToTheMetadata)
{
    joinAda();
    // Started but not yet awaited: the task has run to its first suspension, so the request is
    // open while the second one below is tried. That second call returns without asking.
    QCoro::Task<> starting = ada().recordingAndLock()->setRecording(ada().grant(), true);
    EXPECT_TRUE(ada().recordingAndLock()->isChangingRecording());
    await(ada().recordingAndLock()->setRecording(ada().grant(), true));

    await(std::move(starting));

    EXPECT_FALSE(ada().recordingAndLock()->isChangingRecording());
    // The service now holds the room as recording, yet no metadata was set on the hub, so the flag
    // stays false.
    EXPECT_FALSE(ada().recordingAndLock()->isRecording());
    EXPECT_EQ(requestsTo(recordingPath("start")), 1) << "the second request was made while the first ran";
    EXPECT_TRUE(service.workspaceState().isRecording(roomId));
}

// One failing answer to a start or a stop, and the notice the user should read.
struct RecordingFailure
{
    const char *name;
    bool start;
    FakeResponse answer;
    const char *notice;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of the bytes of the
// struct.
void PrintTo(const RecordingFailure &c, std::ostream *out)
{
    *out << c.name;
}

class CallRecordingFailure : public CallRecording, public ::testing::WithParamInterface<RecordingFailure>
{
};

TEST_P(CallRecordingFailure, TellsTheUserThroughTheDeviceNotice)
{
    const RecordingFailure &c = GetParam();
    joinAda();
    // The answer is scripted after the join and before the request it is meant for. The stop row
    // asks to stop although nothing is recording, and the request still goes out, since its notice
    // comes from the scripted answer.
    service.script("POST", recordingPath(c.start ? "start" : "stop"), c.answer);

    await(ada().recordingAndLock()->setRecording(ada().grant(), c.start));

    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString::fromUtf8(c.notice));
    EXPECT_FALSE(ada().recordingAndLock()->isChangingRecording());
}

// A refusal passes on the service's own words. The other two answers have status 200 and fail by
// their body, so there is no message to pass on and the notice names the direction that failed.
INSTANTIATE_TEST_SUITE_P(
    Recording, CallRecordingFailure,
    ::testing::Values(
        RecordingFailure {"RefusedByTheService", true, refuse(503, QStringLiteral("Recorder unavailable")),
                          "Recorder unavailable"},
        RecordingFailure {"UnreadableAnswerToStart", true, FakeResponse::json(200, "[]"), "Could not start recording."},
        RecordingFailure {"UnreadableAnswerToStop", false, FakeResponse::json(200, "{}"), "Could not stop recording."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallRecording, WithoutTheGrantsPermissionNothingIsAsked)
{
    // Bo is in the call with a grant that allows neither action. Ada has not joined in this test,
    // so her two requests cover asking from outside a call.
    auto bo = engineFor(QStringLiteral("tok-bo"));
    ASSERT_TRUE(await(bo->join(roomId)));
    ASSERT_FALSE(bo->grant()->canRecord);
    ASSERT_FALSE(bo->grant()->canLock);

    await(bo->recordingAndLock()->setRecording(bo->grant(), true));
    await(bo->recordingAndLock()->setLocked(bo->grant(), true));
    await(ada().recordingAndLock()->setRecording(ada().grant(), true));
    await(ada().recordingAndLock()->setLocked(ada().grant(), true));

    EXPECT_EQ(requestsTo(recordingPath("start")), 0);
    EXPECT_EQ(requestsTo(lockPath()), 0);
    EXPECT_EQ(bo->ownMedia()->deviceNotice(), QString());
}

TEST_F(CallRecording, AFailedLockIsLoggedAndTold)
{
    joinAda();
    service.script("POST", lockPath(), refuse(500, QStringLiteral("Lock service down")));
    // Takes out what joining has logged, so that the check below sees the lines of the lock
    // request.
    log.take();

    await(ada().recordingAndLock()->setLocked(ada().grant(), true));

    EXPECT_EQ(log.take().filter(QStringLiteral("lock")),
              QStringList {QStringLiteral("lock failed: Lock service down")});
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QStringLiteral("Lock service down"));
    EXPECT_FALSE(ada().recordingAndLock()->isChangingLock());
}

TEST_F(CallRecording, ALockRequestIsAskedOnceAtATime)
{
    joinAda();
    // Left running while the same lock is asked for again, so one request must reach the service
    // for two calls.
    QCoro::Task<> locking = ada().recordingAndLock()->setLocked(ada().grant(), true);
    EXPECT_TRUE(ada().recordingAndLock()->isChangingLock());
    await(ada().recordingAndLock()->setLocked(ada().grant(), true));

    await(std::move(locking));

    EXPECT_FALSE(ada().recordingAndLock()->isChangingLock());
    EXPECT_EQ(requestsTo(lockPath()), 1);
    // The service has locked the room, while Ada's flag waits for metadata that this test never
    // sends.
    EXPECT_TRUE(room().locked);
    EXPECT_FALSE(ada().recordingAndLock()->isLocked()) << "the lock is learnt from the metadata";
}

} // namespace
