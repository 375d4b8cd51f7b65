// Calls across a network that loses packets the way home Wi-Fi does: run
// inside tests/mediaserver/impaired-network (ctest livekit_lossy_network, as
// root), skipped elsewhere.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/VideoFrames.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A token for one of the two people in the double's office.
QString tokenFor(MediaServerDouble &server, const QString &identity)
{
    return server.control("/token", {{"identity", identity}, {"room", "office"}, {"name", identity}})
        .value("token")
        .toString();
}

constexpr int kAlicesNote = 440;
constexpr int kBobsNote = 554;

// One person stepping into the call as the call engine does: join, then
// microphone and camera on.
struct Caller
{
    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room {&media};
    bool hasEntered = false;
    bool hasFailed = false;

    // Each person's microphone sounds a note of its own: the echo canceller
    // of someone who plays the very tone their own microphone sends takes
    // that microphone for the echo and silences it, as no two voices would
    // be.
    explicit Caller(int note)
    {
        media.replaceSourceForTests(TestDeviceSource::kMicrophoneId,
                                    QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.3").arg(note));
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
        // Signalling is slow under the sanitizers; the media connections
        // keep the bound a user's computer has.
        LiveKitMediaRoom::Timeouts timeouts = patientRoomTimeouts();
        timeouts.media = LiveKitMediaRoom::Timeouts {}.media;
        room.setTimeouts(timeouts);
    }

    QCoro::Task<> enter(QString url, QString token)
    {
        try {
            co_await room.connectToRoom(url, token);
            co_await room.local().setMicrophoneEnabled(true);
            co_await room.local().setCameraEnabled(true,
                                                   MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15});
            hasEntered = true;
        } catch (const MediaRoomError &) {
            hasFailed = true;
        }
    }

    std::optional<MediaTrackPublication> remoteTrack(MediaTrackSource source) const
    {
        for (const MediaParticipant &participant : room.remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.source == source) {
                    return track;
                }
            }
        }
        return std::nullopt;
    }

    bool hears() const
    {
        const QString sid = remoteTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
        return !sid.isEmpty() && media.playoutLevel(sid) > 0.01;
    }

    // What a listener who does not hear the other has: the track, its level
    // and the sound received of it, for the failure's message.
    std::string heard() const
    {
        const QString sid = remoteTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
        const LiveKitMediaRoom::ReceivedSound sound = room.receivedSound();
        return QStringLiteral("hears %1 (level %2) of %3 samples received, %4 concealed")
            .arg(sid.isEmpty() ? QStringLiteral("no track") : sid)
            .arg(sid.isEmpty() ? 0.0 : media.playoutLevel(sid))
            .arg(sound.samples)
            .arg(sound.concealedSamples)
            .toStdString();
    }

    bool sees(std::chrono::milliseconds patience) const
    {
        return seesVideoFrames(
            [this] { return remoteTrack(MediaTrackSource::camera).value_or(MediaTrackPublication {}).videoTrack; }, 5,
            patience);
    }
};

// Pictures that say which they are: a strip of black and white cells at the
// top gives the frame's number, below it a still gradient and a chequered
// square that moves with every frame, so that a frame decoded from a
// reference it lacks shows as smears where the square was and is.
class NumberedPictures
{
public:
    static constexpr QSize kSize {320, 180};
    static constexpr int kBits = 12;
    static constexpr int kCell = kSize.width() / kBits;

    static QImage picture(int number)
    {
        QImage frame(kSize, QImage::Format_RGB32);
        QPainter painter(&frame);
        QLinearGradient gradient(0, 0, kSize.width(), kSize.height());
        gradient.setColorAt(0, QColor(40, 90, 160));
        gradient.setColorAt(1, QColor(220, 180, 60));
        painter.fillRect(frame.rect(), gradient);
        const int x = (number * 6) % (kSize.width() - 64);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                painter.fillRect(x + column * 8, 80 + row * 8, 8, 8, (row + column) % 2 ? Qt::white : Qt::black);
            }
        }
        for (int bit = 0; bit < kBits; ++bit) {
            painter.fillRect(bit * kCell, 0, kCell, kCell, (number >> bit) & 1 ? Qt::white : Qt::black);
        }
        return frame;
    }

    // The number a received picture shows, read from the middle of each cell.
    static int numberOf(const QImage &received)
    {
        const QImage frame = received.scaled(kSize);
        int number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            if (qGray(frame.pixel(bit * kCell + kCell / 2, kCell / 2)) > 128) {
                number |= 1 << bit;
            }
        }
        return number;
    }

    // How closely a received picture matches the one sent with its number,
    // in decibels of peak signal to noise, below the number strip.
    static double fidelity(const QImage &received)
    {
        const QImage got = received.scaled(kSize).convertToFormat(QImage::Format_RGB32);
        const QImage sent = picture(numberOf(received));
        double squares = 0;
        qint64 samples = 0;
        for (int y = kCell; y < kSize.height(); ++y) {
            for (int x = 0; x < kSize.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = sent.pixel(x, y);
                for (const int difference : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    squares += double(difference) * difference;
                    ++samples;
                }
            }
        }
        const double meanSquare = squares / double(samples);
        return meanSquare == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / meanSquare);
    }
};

} // namespace

// Every call here runs across the impaired network, and is skipped
// elsewhere.
class LossyCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PLENDIX_IMPAIRED_NETWORK").isEmpty()) {
            GTEST_SKIP() << "runs across tests/mediaserver/impaired-network (ctest livekit_lossy_network)";
        }
    }
};

// Whoever the room tells they are in the call is seen and heard by the other
// person; a join whose media cannot get through ends in an error, never in a
// call where the others see somebody sitting there and never hear them.
TEST_F(LossyCallTest, ACallAtTenPercentLossIsJoinedBothWaysOrNotAtAll)
{
    int joinedBothWays = 0;
    for (int call = 0; call < 3; ++call) {
        MediaServerDouble server;
        ASSERT_TRUE(server.start());
        Caller alice {kAlicesNote};
        Caller bob {kBobsNote};
        QCoro::Task<> aliceEntering = alice.enter(server.url().toString(), tokenFor(server, "alice"));
        QCoro::Task<> bobEntering = bob.enter(server.url().toString(), tokenFor(server, "bob"));
        ASSERT_TRUE(runUntil([&] { return (alice.hasEntered || alice.hasFailed) && (bob.hasEntered || bob.hasFailed); },
                             3 * kRoomPatience));
        for (Caller *caller : {&alice, &bob}) {
            EXPECT_EQ(caller->hasFailed, caller->room.connectionState() == MediaConnectionState::disconnected);
        }
        if (!alice.hasEntered || !bob.hasEntered) {
            continue;
        }
        EXPECT_TRUE(runUntil([&] { return alice.hears() && bob.hears(); }, kRoomPatience))
            << "call " << call << ": alice " << alice.heard() << ", bob " << bob.heard();
        // A picture arrives unless the server, finding the path too lossy to
        // carry it, holds it back for the sound's sake.
        for (const auto &[caller, identity] : {std::pair {&alice, "alice"}, std::pair {&bob, "bob"}}) {
            const QString camera = caller->remoteTrack(MediaTrackSource::camera).value_or(MediaTrackPublication {}).sid;
            const auto heldBack = [&server, identity, camera] {
                const QJsonObject state = server.participantState(identity);
                return state.value("paused").toArray().contains(camera)
                    || state.value("layers").toObject().value(camera).toObject().value("squeezed").toBool();
            };
            EXPECT_TRUE(caller->sees(kRoomPatience) || heldBack())
                << identity << " in call " << call << ", the double's view of them: "
                << QJsonDocument(server.participantState(identity)).toJson(QJsonDocument::Compact).toStdString();
        }
        ++joinedBothWays;
    }
    EXPECT_GT(joinedBothWays, 0);
}

// Pictures across the lossy network arrive whole or not at all: a frame that
// lost a packet nobody sent again is not shown, the picture holds the last
// good one until a key frame, which is asked for at once.
TEST_F(LossyCallTest, APictureAcrossALossyNetworkIsNeverShownBroken)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    Caller alice {kAlicesNote};
    Caller bob {kBobsNote};
    for (const auto &[caller, identity] : {std::pair {&alice, "alice"}, std::pair {&bob, "bob"}}) {
        QCoro::Task<> joining = caller->room.connectToRoom(server.url().toString(), tokenFor(server, identity));
        ASSERT_TRUE(runUntil([&] { return joining.isReady(); }, 3 * kRoomPatience));
        ASSERT_EQ(caller->room.connectionState(), MediaConnectionState::connected) << identity;
    }
    MediaVideoTrack pictures(QStringLiteral("screen"), MediaTrackSource::screenShare);
    int sent = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] { pictures.pushFrame(NumberedPictures::picture(sent++ % 4096)); });
    sender.start(66);
    QCoro::Task<MediaTrackPublication> publishing = alice.room.local().publishVideoTrack(
        &pictures, MediaVideoPublishOptions {.dimensions = NumberedPictures::kSize, .frameRate = 15});
    ASSERT_TRUE(runUntil([&] { return publishing.isReady(); }, kRoomPatience));
    ASSERT_TRUE(runUntil(
        [&] { return bob.remoteTrack(MediaTrackSource::screenShare).value_or(MediaTrackPublication {}).videoTrack; },
        kRoomPatience));

    QList<double> fidelities;
    QObject::connect(bob.remoteTrack(MediaTrackSource::screenShare)->videoTrack, &MediaVideoTrack::frameRendered,
                     [&fidelities](const QImage &frame) { fidelities << NumberedPictures::fidelity(frame); });
    runUntil([] { return false; }, 20s);
    sender.stop();
    // The server may lower what a lossy path carries; a score of pictures
    // still shows a broken one.
    ASSERT_GT(fidelities.size(), 20) << "too few pictures arrived to judge";
    std::sort(fidelities.begin(), fidelities.end());
    ::testing::Test::RecordProperty("pictures_shown", int(fidelities.size()));
    ::testing::Test::RecordProperty("worst_picture_db", int(fidelities.first()));
    EXPECT_GT(fidelities.first(), 20.0) << "a broken picture was shown; the median one is "
                                        << fidelities.at(fidelities.size() / 2) << " dB";
}

namespace {

// The share of Bob's sound the server sent Alice that she
// received, real or concealed, over 20 s of a call; none when the call did
// not come up or Alice's connection changed meanwhile (sound sent while it
// was down and coming back never reached her to be concealed).
std::optional<double> soundAliceReceivedOfWhatWasSent()
{
    MediaServerDouble server;
    if (!server.start()) {
        return std::nullopt;
    }
    Caller alice {kAlicesNote};
    Caller bob {kBobsNote};
    QCoro::Task<> aliceEntering = alice.enter(server.url().toString(), tokenFor(server, "alice"));
    QCoro::Task<> bobEntering = bob.enter(server.url().toString(), tokenFor(server, "bob"));
    if (!runUntil([&] { return alice.hasEntered && bob.hasEntered && alice.hears(); }, 3 * kRoomPatience)) {
        std::fprintf(stderr, "the call did not come up with Alice hearing Bob\n");
        return std::nullopt;
    }
    // The packets the server sent to Alice, by their sequence numbers, which
    // count what the network lost on either side of the server too; a
    // computer too busy to send sound for a while sends no packets for it.
    const QString microphone = alice.remoteTrack(MediaTrackSource::microphone)->sid;
    const auto packetSentToAlice = [&server, &microphone] {
        return quint16(
            server.participantState("alice").value("newest_sequence_number").toObject().value(microphone).toInteger());
    };
    constexpr double kSamplesPerPacket = 48'000 * 20 / 1000;
    int connectionChanges = 0;
    QObject::connect(&alice.room, &MediaRoom::connectionStateChanged, [&connectionChanges] { ++connectionChanges; });
    // What the server sends and what the listener decodes are read a moment
    // apart; over this long the sound in flight between them is a sliver.
    const quint16 sentBefore = packetSentToAlice();
    const qint64 receivedBefore = alice.room.receivedSound().samples;
    runUntil([] { return false; }, 20s);
    const qint64 received = alice.room.receivedSound().samples - receivedBefore;
    const double sent = double(quint16(packetSentToAlice() - sentBefore)) * kSamplesPerPacket;
    if (connectionChanges != 0 || sent == 0) {
        std::fprintf(stderr, "Alice's connection changed while she listened\n");
        return std::nullopt;
    }
    return double(received) / sent;
}

} // namespace

// Sound the network lost is concealed for as long as it lasted, no more and
// no less, however the jitter buffer estimated the gap: the sound a listener
// receives, real and concealed, keeps pace with what the server sent, so the
// playout never runs dry behind it. A call that does not come up, or whose
// connection changes, is tried again.
TEST_F(LossyCallTest, LostSoundIsConcealedForAsLongAsItLasted)
{
    std::optional<double> receivedShare;
    for (int call = 0; call < 3 && !receivedShare; ++call) {
        receivedShare = soundAliceReceivedOfWhatWasSent();
    }
    ASSERT_TRUE(receivedShare) << "no call stayed up with Alice hearing Bob for a whole measurement";
    ::testing::Test::RecordProperty("received_per_thousand_sent", int(std::lround(*receivedShare * 1000)));
    // Short of what was sent is sound the playout never had; a little over
    // is the jitter buffer telling twice of one loss, which the playout cuts
    // as sound whose place has passed.
    EXPECT_GE(*receivedShare, 0.975) << "of the sound sent, only this share was received or concealed";
    EXPECT_LE(*receivedShare, 1.05) << "of the sound sent, this share was received or concealed";
}

// Whoever joins again in full, as the server may ask, is heard again: the
// sound of the new session is played, not only received.
TEST_F(LossyCallTest, SomebodyWhoJoinsAgainIsHeardAgain)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    Caller alice {kAlicesNote};
    Caller bob {kBobsNote};
    QCoro::Task<> aliceEntering = alice.enter(server.url().toString(), tokenFor(server, "alice"));
    QCoro::Task<> bobEntering = bob.enter(server.url().toString(), tokenFor(server, "bob"));
    ASSERT_TRUE(
        runUntil([&] { return alice.hasEntered && bob.hasEntered && alice.hears() && bob.hears(); }, 3 * kRoomPatience))
        << "alice " << alice.heard() << ", bob " << bob.heard();
    const QString before = bob.remoteTrack(MediaTrackSource::microphone)->sid;
    server.control("/leave",
                   {{"room", "office"}, {"identity", "alice"}, {"reason", "STATE_MISMATCH"}, {"action", "RECONNECT"}});
    const auto heardAgain = [&] {
        const QString now = bob.remoteTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
        return !now.isEmpty() && now != before && bob.hears();
    };
    EXPECT_TRUE(runUntil(heardAgain, 2 * kRoomPatience)) << "bob " << bob.heard();
}
