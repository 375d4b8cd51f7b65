/*
 * Drives CallRecordingAndLock directly, without joining a call: the tests hand it room metadata
 * and a grant, and read back its flags, names, cues and notices. State and requests take separate
 * paths here. What the room is comes in through applyRoomMetadata, while setRecording and
 * setLocked ask the fake service and raise the isChanging flags as they run. beginConnection comes
 * before the first reading of a connection, because it is what makes that reading silent.
 */
#include "call/CallRecordingAndLock.h"
#include "call/CallFixture.h"
#include "support/EventLoop.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A room's metadata as the service writes it.
QString roomMetadataOf(const QJsonObject &fields)
{
    // toJson gives UTF-8 bytes, so decoding them as UTF-8 keeps names such as "李" whole.
    return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

// Ada's recording and lock, asked of the fake service with a grant that
// allows both, and told in English. Cues and notices are written down.
class RecordingAndLockTest : public CallFixture
{
protected:
    void SetUp() override
    {
        // The API below is built from the fixture's service and session, so the fixture is set up
        // first.
        CallFixture::SetUp();
        WorkspacesAPI api(APIClient(service.baseURL(), &session),
                          []() -> QCoro::Task<QString> { co_return QStringLiteral("tok-ada"); });
        controls = std::make_unique<CallRecordingAndLock>(std::move(api), localization);
        // controls is sender and context at once, so the connection ends with it. Both live on the
        // test's thread, so the lambda runs inside the emit and the list is filled before the
        // emitting call goes on.
        QObject::connect(controls.get(), &CallRecordingAndLock::cueRequested, controls.get(),
                         [this](CallCue cue) { cues.append(cue); });
        QObject::connect(controls.get(), &CallRecordingAndLock::requestFailed, controls.get(),
                         [this](const QString &notice) { notices.append(notice); });
    }

    // Built by hand, since no join hands one out here. A test that needs less takes a copy and
    // clears the permissions on it.
    LiveKitGrant adasGrant() const
    {
        LiveKitGrant grant;
        grant.token = QStringLiteral("media-ada");
        grant.url = LoopbackMediaHub::address(roomId);
        grant.identity = adaId;
        grant.roomId = roomId;
        grant.canRecord = true;
        grant.canLock = true;
        return grant;
    }

    std::unique_ptr<CallRecordingAndLock> controls;
    QList<CallCue> cues;
    QStringList notices;
};

// One metadata text and the four values expected after reading it. The name becomes part of the
// test's name, so it has to be unique and made of plain letters and digits.
struct MetadataReading
{
    const char *name;
    QString metadata;
    bool isLocked;
    QString lockedBy;
    bool isRecording;
    QString startedBy;
};

class RecordingAndLockReading : public RecordingAndLockTest, public ::testing::WithParamInterface<MetadataReading>
{
};

// Names come as people typed them; a reading the service could not have
// written counts as neither locked nor recording.
TEST_P(RecordingAndLockReading, TheFirstReadingOfAConnectionSetsEverythingWithoutACue)
{
    const MetadataReading &reading = GetParam();
    // Makes the reading below the first of its connection. In the rows that are recording the flag
    // goes from false to true, and it would sound if this were an ordinary change.
    controls->beginConnection();

    controls->applyRoomMetadata(reading.metadata);

    EXPECT_EQ(controls->isLocked(), reading.isLocked);
    EXPECT_EQ(controls->lockedByName(), reading.lockedBy);
    EXPECT_EQ(controls->isRecording(), reading.isRecording);
    EXPECT_EQ(controls->recordingStartedByName(), reading.startedBy);
    EXPECT_TRUE(cues.isEmpty());
}

// The rows go from no metadata, through JSON cut off in the middle, to a full reading. The full
// one carries an emoji, a right-to-left name, a direction override and a control character, which
// must all come back unchanged. The last leaves out the lock fields, which reads as unlocked with
// no name.
INSTANTIATE_TEST_SUITE_P(
    Readings, RecordingAndLockReading,
    ::testing::Values(
        MetadataReading {"none", QString(), false, QString(), false, QString()},
        MetadataReading {"unreadable", QStringLiteral("{\"locked\":"), false, QString(), false, QString()},
        MetadataReading {"lockedAndRecording",
                         roomMetadataOf({{QStringLiteral("locked"), true},
                                         {QStringLiteral("lockedByName"), QStringLiteral("Zoë 🦊 李")},
                                         {QStringLiteral("recording"), true},
                                         {QStringLiteral("startedByName"), QStringLiteral("مريم\u202e\u0007")}}),
                         true, QStringLiteral("Zoë 🦊 李"), true, QStringLiteral("مريم\u202e\u0007")},
        MetadataReading {"recordingOnly",
                         roomMetadataOf({{QStringLiteral("recording"), true},
                                         {QStringLiteral("startedByName"), QStringLiteral("Ada")}}),
                         false, QString(), true, QStringLiteral("Ada")}),
    [](const ::testing::TestParamInfo<MetadataReading> &info) { return std::string(info.param.name); });

TEST_F(RecordingAndLockTest, OnlyAChangeOfTheRecordingWithinAConnectionSounds)
{
    const QString recording = roomMetadataOf({{QStringLiteral("recording"), true}});
    const QString stopped = roomMetadataOf({{QStringLiteral("recording"), false}});
    // Of the five readings two sound. The first stop is silent as the opening reading, the first
    // recording sounds, and its repeat changes nothing. After the second beginConnection the stop
    // is silent although the flag was true until then, and the recording after it sounds again.
    controls->beginConnection();
    controls->applyRoomMetadata(stopped);
    controls->applyRoomMetadata(recording);
    controls->applyRoomMetadata(recording);
    controls->beginConnection();
    controls->applyRoomMetadata(stopped);
    controls->applyRoomMetadata(recording);

    EXPECT_EQ(cues, (QList<CallCue> {CallCue::recordingStarted, CallCue::recordingStarted}))
        << "the stop read first on the new connection is silent";
}

// Once the call has ended, a request of it may be asked again at once, and
// its late answer, a refusal here, tells the user nothing.
TEST_F(RecordingAndLockTest, AnAnswerThatComesOnceTheCallHasEndedIsDropped)
{
    service.script("POST", QStringLiteral("/rooms/%1/lock").arg(roomId),
                   FakeRoutes::refuse(500, QStringLiteral("Lock service down")));
    // Holding the answer keeps the request open, so that the call can end between the question and
    // the refusal.
    service.holdAnswers();
    // A QCoro task runs at once up to its first suspension, so the flag is already up when
    // setLocked returns, before anything is awaited.
    QCoro::Task<> locking = controls->setLocked(adasGrant(), true);
    ASSERT_TRUE(controls->isChangingLock());

    controls->endCall();
    EXPECT_FALSE(controls->isChangingLock());
    service.releaseAnswers();
    // Waits for the coroutine to take in the late refusal. Without this the checks below could
    // pass merely because the answer had not arrived yet.
    await(std::move(locking));

    EXPECT_FALSE(controls->isChangingLock());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(RecordingAndLockTest, WithoutAGrantThatAllowsItNothingIsAsked)
{
    LiveKitGrant guest = adasGrant();
    guest.canRecord = false;
    guest.canLock = false;

    // Having no grant at all and having one that forbids recording are separate cases, and both
    // must return without a request.
    await(controls->setRecording(std::nullopt, true));
    await(controls->setRecording(guest, true));
    await(controls->setLocked(guest, true));

    EXPECT_EQ(requestsTo(QStringLiteral("/rooms/%1/recording/start").arg(roomId)), 0);
    EXPECT_EQ(requestsTo(QStringLiteral("/rooms/%1/lock").arg(roomId)), 0);
}

} // namespace
