#include "platform/livekit/WebRtcPeer.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/AudioThreadPriority.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include "support/BusyPicture.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 20s;

// Two peer connections on this computer, one offering and one answering,
// with their candidates passed straight across.
struct PeerPair
{
    WebRtcPeer offerer {QStringLiteral("offerer"), true};
    WebRtcPeer answerer {QStringLiteral("answerer"), true};
    int offers = 0;
    QStringList failures;

    PeerPair()
    {
        QObject::connect(&offerer, &WebRtcPeer::localDescriptionCreated, &answerer,
                         [this](const QString &type, const QString &sdp) {
                             ++offers;
                             answerer.setRemoteDescription(type, sdp);
                         });
        QObject::connect(&answerer, &WebRtcPeer::localDescriptionCreated, &offerer, &WebRtcPeer::setRemoteDescription);
        QObject::connect(&offerer, &WebRtcPeer::iceCandidate, &answerer, &WebRtcPeer::addIceCandidate);
        QObject::connect(&answerer, &WebRtcPeer::iceCandidate, &offerer, &WebRtcPeer::addIceCandidate);
        for (WebRtcPeer *peer : {&offerer, &answerer}) {
            QObject::connect(peer, &WebRtcPeer::failed, peer, [this](const QString &why) { failures << why; });
        }
    }
};

// 20 ms of a 440 Hz tone, 48 kHz mono.
QByteArray toneChunk(int &phase)
{
    QByteArray pcm(960 * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 960; ++i, ++phase) {
        samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * phase / 48000.0));
    }
    return pcm;
}

double rms(const QByteArray &pcm)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Where a recording of 48 kHz mono sound holds the test tone, in steps of
// 10 ms: the phrases, apart by a second or more without it, each with its
// start and how much of it is tone.
struct Phrase
{
    double start = 0; // seconds into the recording
    double toneLength = 0;
    double end = 0;
};

QList<Phrase> phrasesIn(const QByteArray &recording)
{
    constexpr qsizetype kStepBytes = 480 * 2;
    constexpr double kStepSeconds = 0.01;
    QList<Phrase> phrases;
    for (qsizetype offset = 0; offset + kStepBytes <= recording.size(); offset += kStepBytes) {
        // The tone's own level is about 5,600; what the codec makes of
        // silence is far below a third of it.
        if (rms(recording.mid(offset, kStepBytes)) < 2000) {
            continue;
        }
        const double at = double(offset / kStepBytes) * kStepSeconds;
        if (phrases.isEmpty() || at - phrases.last().end >= 1.0) {
            phrases.append({at, 0, at});
        }
        phrases.last().toneLength += kStepSeconds;
        phrases.last().end = at + kStepSeconds;
    }
    return phrases;
}

// What a video sender has sent so far, as its statistics count it.
std::optional<SendReport> videoSent(WebRtcPeer &peer, const QString &trackId)
{
    std::optional<SendReport> sent;
    const QMetaObject::Connection reading
        = QObject::connect(&peer, &WebRtcPeer::sendReportsCollected, [&](const QList<SendReport> &reports) {
              for (const SendReport &report : reports) {
                  if (report.trackId == trackId) {
                      sent = report;
                  }
              }
          });
    peer.collectSendReports();
    runUntil([&] { return sent.has_value(); }, kPatience);
    QObject::disconnect(reading);
    return sent;
}

// Each of this process's threads by name.
QHash<int, QString> namesOfThreads()
{
    QHash<int, QString> names;
    for (const QString &thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(thread));
        if (comm.open(QIODevice::ReadOnly)) { // else it ended meanwhile
            names.insert(thread.toInt(), QString::fromUtf8(comm.readAll()).trimmed());
        }
    }
    return names;
}

// The scheduling policy of each thread whose name starts with one of the
// prefixes and that was named something else (or did not run) before, by
// name. A pooled thread idle since an earlier test keeps the name of what
// it last ran, and went back to the pool ordinary.
QMultiHash<QString, int> policiesOfThreadsRenamedSince(const QHash<int, QString> &before, const QStringList &prefixes)
{
    QMultiHash<QString, int> policies;
    const QHash<int, QString> now = namesOfThreads();
    for (auto thread = now.cbegin(); thread != now.cend(); ++thread) {
        const QString &name = thread.value();
        const int policy = sched_getscheduler(pid_t(thread.key()));
        if (policy >= 0 && before.value(thread.key()) != name
            && std::any_of(prefixes.cbegin(), prefixes.cend(),
                           [&name](const QString &p) { return name.startsWith(p); })) {
            policies.insert(name, policy & ~SCHED_RESET_ON_FORK);
        }
    }
    return policies;
}

} // namespace

TEST(WebRtcPeer, CarriesDataSoundAndPicturesToTheOtherSide)
{
    PeerPair pair;
    QStringList labels;
    QByteArray received;
    QObject::connect(&pair.answerer, &WebRtcPeer::dataChannelOpen, [&](const QString &label) { labels << label; });
    QObject::connect(&pair.answerer, &WebRtcPeer::dataReceived,
                     [&](const QString &label, const QByteArray &bytes) { received = label.toUtf8() + ":" + bytes; });
    std::atomic<qsizetype> audioBytes = 0;
    std::atomic<double> loudest = 0;
    pair.answerer.receiveAudioWith([&](const QString &, const QByteArray &pcm, auto) {
        audioBytes += pcm.size();
        loudest = std::max(loudest.load(), rms(pcm));
    });
    int frames = 0;
    QSize frameSize;
    QObject::connect(&pair.answerer, &WebRtcPeer::videoReceived, [&](const QString &, const QImage &frame) {
        ++frames;
        frameSize = frame.size();
    });

    pair.offerer.createDataChannel(QStringLiteral("_reliable"), true, -1);
    pair.offerer.createDataChannel(QStringLiteral("_lossy"), false, 0);
    const WebRtcPeer::Sender audio = pair.offerer.addAudioSender(QStringLiteral("stream"));
    const WebRtcPeer::Sender video = pair.offerer.addVideoSender(QStringLiteral("stream"), {320, 180}, 15, 300000);
    EXPECT_TRUE(audio.trackId.startsWith(QLatin1String("webrtctransceiver")));
    EXPECT_NE(audio.trackId, video.trackId);
    int phase = 0;
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        audio.feed->pushAudio(toneChunk(phase));
        video.feed->pushFrame(picture, MediaVideoTrack::steadyNow());
    });
    feeder.start(20);
    pair.offerer.negotiate();

    ASSERT_TRUE(runUntil([&] { return pair.offerer.state() == PeerConnectionState::connected; }, kPatience));
    ASSERT_TRUE(runUntil([&] { return pair.offerer.isDataChannelOpen(QStringLiteral("_reliable")); }, kPatience));
    EXPECT_TRUE(pair.offerer.sendData(QStringLiteral("_reliable"), "hello"));
    EXPECT_FALSE(pair.offerer.sendData(QStringLiteral("_nothing"), "hello"));
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty() && frames >= 5 && audioBytes > 48000; }, kPatience))
        << received.toStdString() << ", " << frames << " frames, " << audioBytes.load() << " bytes of sound";
    EXPECT_EQ(received, "_reliable:hello");
    EXPECT_TRUE(labels.contains(QStringLiteral("_reliable")));
    EXPECT_GT(loudest.load(), 1000);
    EXPECT_EQ(frameSize, QSize(320, 180));
    EXPECT_EQ(pair.offers, 1);
    EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
}

// A simulcast track is offered as LiveKit's clients offer one: its RIDs,
// the extensions that name each packet's m-line and layer, its track id at
// the media level and no SSRC. A peer that answers without taking the
// layers (webrtcbin does) is sent the full one alone, and sees it whole.
TEST(WebRtcPeer, ASimulcastTrackGoesOutInItsFullLayerToAPeerThatRefusesLayers)
{
    PeerPair pair;
    int frames = 0;
    QSize frameSize;
    QSet<QString> mids;
    QObject::connect(&pair.answerer, &WebRtcPeer::videoReceived, [&](const QString &mid, const QImage &frame) {
        ++frames;
        frameSize = frame.size();
        mids.insert(mid);
    });
    const WebRtcPeer::Sender video
        = pair.offerer.addSimulcastVideoSender(QStringLiteral("stream"), {640, 360}, 15, 600'000);
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { video.feed->pushFrame(picture, MediaVideoTrack::steadyNow()); });
    feeder.start(66);
    pair.offerer.negotiate();
    ASSERT_TRUE(runUntil([&] { return frames >= 10; }, kPatience)) << frames << " frames";

    const QString offer = pair.offerer.localDescription();
    for (const QString &line :
         {QStringLiteral("a=simulcast:send f;h;q"), QStringLiteral("a=rid:f send"), QStringLiteral("a=rid:h send"),
          QStringLiteral("a=rid:q send"), QStringLiteral("a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid"),
          QStringLiteral("a=extmap:10 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"),
          QStringLiteral("a=extmap:11 urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id"),
          QStringLiteral("a=msid:stream ") + video.trackId}) {
        EXPECT_TRUE(offer.contains(line + QStringLiteral("\r\n"))) << line.toStdString() << " in\n"
                                                                   << offer.toStdString();
    }
    EXPECT_FALSE(offer.contains(QStringLiteral("a=ssrc:"))) << offer.toStdString();

    const std::optional<VideoSenderSettings> settings = pair.offerer.videoSenderSettings(video.trackId);
    ASSERT_TRUE(settings);
    QStringList encoded;
    for (const VideoSenderSettings::Layer &layer : settings->layers) {
        if (layer.isEncoded) {
            encoded << layer.rid;
        }
    }
    EXPECT_EQ(encoded, QStringList {QStringLiteral("f")});
    EXPECT_EQ(settings->size, QSize(640, 360));
    EXPECT_EQ(frameSize, QSize(640, 360));
    EXPECT_EQ(mids.size(), 1);
    EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
}

// Every received video has its own way to the main thread: after the main
// thread was held, each one's picture is waiting, and each keeps coming.
TEST(WebRtcPeer, EveryReceivedVideoHasAPictureWaitingAfterTheMainThreadWasHeld)
{
    constexpr int kVideos = 5;
    PeerPair pair;
    QHash<QString, int> framesByMid;
    QObject::connect(&pair.answerer, &WebRtcPeer::videoReceived,
                     [&](const QString &mid, const QImage &) { ++framesByMid[mid]; });
    std::vector<std::shared_ptr<MediaFeed>> feeds;
    for (int i = 0; i < kVideos; ++i) {
        feeds.push_back(pair.offerer.addVideoSender(QStringLiteral("stream%1").arg(i), {160, 90}, 15, 150000).feed);
    }
    // Fed from a thread of their own, so that the pictures keep coming
    // while the main thread is held.
    std::atomic<bool> feeding = true;
    std::thread feeder([&] {
        QImage picture(160, 90, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        while (feeding) {
            for (const std::shared_ptr<MediaFeed> &feed : feeds) {
                feed->pushFrame(picture, MediaVideoTrack::steadyNow());
            }
            std::this_thread::sleep_for(40ms);
        }
    });
    pair.offerer.negotiate();
    const auto everyVideoHas = [&](int frames) {
        return framesByMid.size() == kVideos
            && std::all_of(framesByMid.cbegin(), framesByMid.cend(), [frames](int count) { return count >= frames; });
    };
    EXPECT_TRUE(runUntil([&] { return everyVideoHas(3); }, kPatience)) << framesByMid.size() << " videos came";

    // What reached the main thread's queue while it was held is all it
    // takes in one turn; nothing that comes later is taken in that turn.
    framesByMid.clear();
    std::this_thread::sleep_for(1500ms);
    QCoreApplication::sendPostedEvents();
    const int waiting = int(framesByMid.size());
    const bool flows = runUntil([&] { return everyVideoHas(5); }, kPatience);
    feeding = false;
    feeder.join();
    EXPECT_EQ(waiting, kVideos) << "videos with a picture waiting after the main thread was held";
    EXPECT_TRUE(flows) << "every video keeps coming after the main thread was held";
    EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
}

TEST(WebRtcPeer, FoldsChangesAskedForDuringAnOfferIntoOneMore)
{
    PeerPair pair;
    pair.offerer.createDataChannel(QStringLiteral("_reliable"), true, -1);
    pair.offerer.negotiate();
    pair.offerer.negotiate();
    pair.offerer.negotiate();
    ASSERT_TRUE(runUntil([&] { return pair.offers == 2 && !pair.offerer.isNegotiating(); }, kPatience));
    EXPECT_TRUE(runUntil([&] { return pair.offerer.state() == PeerConnectionState::connected; }, kPatience));

    const WebRtcPeer::Sender audio = pair.offerer.addAudioSender(QStringLiteral("stream"));
    pair.offerer.removeSender(audio.trackId);
    pair.offerer.negotiate();
    ASSERT_TRUE(runUntil([&] { return pair.offers == 3 && !pair.offerer.isNegotiating(); }, kPatience));
    audio.feed->pushAudio(QByteArray(1920, '\0'));
    EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
}

// A track no offer took yet (its publication gave up before one did) is
// removed while its sound is still pushed at the connection, which holds
// that sound back until an offer takes the track: removing it waits for
// nothing.
TEST(WebRtcPeer, RemovesASenderNoOfferTookWhileItsSoundIsPushed)
{
    PeerPair pair;
    pair.offerer.createDataChannel(QStringLiteral("_reliable"), true, -1);
    pair.offerer.negotiate();
    ASSERT_TRUE(runUntil([&] { return pair.offerer.state() == PeerConnectionState::connected; }, kPatience));

    const WebRtcPeer::Sender audio = pair.offerer.addAudioSender(QStringLiteral("stream"));
    int phase = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { audio.feed->pushAudio(toneChunk(phase)); });
    feeder.start(20);
    runUntil([] { return false; }, 500ms);
    pair.offerer.removeSender(audio.trackId);
    feeder.stop();
    EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
}

// What GStreamer's threads found before the peer closed is still waiting for
// the main thread's next turn; it is dropped there, as closing promises.
TEST(WebRtcPeer, ReportsNothingAfterItClosed)
{
    PeerPair pair;
    bool open = false;
    QObject::connect(&pair.offerer, &WebRtcPeer::dataChannelOpen, [&] { open = true; });
    pair.offerer.createDataChannel(QStringLiteral("_reliable"), true, -1);
    pair.offerer.negotiate();
    ASSERT_TRUE(
        runUntil([&] { return open && pair.answerer.isDataChannelOpen(QStringLiteral("_reliable")); }, kPatience));
    int reports = 0;
    QObject::connect(&pair.offerer, &WebRtcPeer::dataReceived, [&] { ++reports; });
    QObject::connect(&pair.offerer, &WebRtcPeer::stateChanged, [&] { ++reports; });
    QObject::connect(&pair.offerer, &WebRtcPeer::failed, [&] { ++reports; });

    for (int packet = 0; packet < 5; ++packet) {
        pair.answerer.sendData(QStringLiteral("_reliable"), "hello 👋");
    }
    // The packets arrive meanwhile, and their reports are queued.
    std::this_thread::sleep_for(1500ms);
    pair.offerer.close();
    runUntil([] { return false; }, 500ms);
    EXPECT_EQ(reports, 0);
}

// Rounds of statistics still queued inside webrtcbin when the connection
// closes are dropped there unanswered; each is interrupted instead, which
// frees it and what it holds (the leak check of the test build tells
// otherwise), and none is reported.
TEST(WebRtcPeer, LetsGoOfStatisticsRoundsStillAskedForWhenItCloses)
{
    PeerPair pair;
    pair.offerer.createDataChannel(QStringLiteral("_reliable"), true, -1);
    pair.offerer.negotiate();
    ASSERT_TRUE(runUntil([&] { return pair.offerer.state() == PeerConnectionState::connected; }, kPatience));
    int reports = 0;
    QObject::connect(&pair.offerer, &WebRtcPeer::sendReportsCollected, [&] { ++reports; });
    // webrtcbin answers one round at a time on its own thread: of thousands
    // asked for at once, many are still waiting when the close comes.
    for (int round = 0; round < 5000; ++round) {
        pair.offerer.collectSendReports();
    }
    pair.offerer.close();
    runUntil([] { return false; }, 500ms);
    EXPECT_EQ(reports, 0);
}

TEST(WebRtcPeer, ReportsARemoteDescriptionThatDoesNotParse)
{
    WebRtcPeer peer(QStringLiteral("peer"), true);
    QStringList failures;
    QObject::connect(&peer, &WebRtcPeer::failed, [&](const QString &why) { failures << why; });
    peer.setRemoteDescription(QStringLiteral("offer"), QStringLiteral("this is no session description"));
    peer.setRemoteDescription(QStringLiteral("rollback"), QStringLiteral("v=0"));
    EXPECT_EQ(failures.size(), 2);
}

// Someone says something, pauses for three seconds (their encoder sends next
// to nothing meanwhile) and goes on: the speaker plays the second phrase from
// its first moment, as soon after the first as it arrived, also when the main
// thread is busy just then.
TEST(WebRtcPeer, SpeechAfterAPauseIsPlayedWholeAndOnTime)
{
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    constexpr auto kPhrase = 1s;
    constexpr auto kPause = 3s;
    for (const bool mainThreadBusy : {false, true}) {
        SCOPED_TRACE(mainThreadBusy ? "with the main thread busy" : "with the main thread idle");
        QTemporaryDir folder;
        const QString recordingPath = folder.filePath(QStringLiteral("speaker.raw"));
        ListedDeviceSource computer;
        computer.setAudioOutputs({{TestDeviceSource::kSpeakerId, QStringLiteral("Test speaker"), true}});
        auto media = std::make_unique<LocalMedia>(computer);
        // Unbuffered: the playout stops in the background, so what it played
        // must be in the file before it has closed.
        media->replaceSourceForTests(
            TestDeviceSource::kSpeakerId,
            QStringLiteral("filesink sync=true buffer-mode=unbuffered location=\"%1\"").arg(recordingPath));
        const QString voice = QStringLiteral("TR_voice");
        media->addRemoteAudio(voice);

        // When each phrase reached this side: its first loud chunk after a
        // second or more without one.
        std::mutex arrivalsMutex;
        QList<Clock::time_point> phrasesArrived;
        Clock::time_point lastLoud;
        PeerPair pair;
        pair.answerer.receiveAudioWith([&, voice](const QString &, const QByteArray &pcm, auto dueIn) {
            if (rms(pcm) > 2000) {
                std::lock_guard lock(arrivalsMutex);
                const Clock::time_point now = Clock::now();
                if (phrasesArrived.isEmpty() || now - lastLoud > 1s) {
                    phrasesArrived.append(now);
                }
                lastLoud = now;
            }
            media->pushRemoteAudio(voice, pcm, dueIn);
        });
        const WebRtcPeer::Sender audio = pair.offerer.addAudioSender(QStringLiteral("stream"));
        pair.offerer.negotiate();
        ASSERT_TRUE(runUntil([&] { return pair.answerer.state() == PeerConnectionState::connected; }, kPatience));

        // The talker, in real time on a thread of its own: a phrase, a pause
        // of silence, a phrase, and silence after.
        const Clock::time_point start = Clock::now();
        const auto secondPhrase = kPhrase + kPause;
        std::atomic<bool> done = false;
        std::thread talker([&] {
            int phase = 0;
            const QByteArray silence(960 * 2, '\0');
            for (auto at = 0ms; at < secondPhrase + kPhrase + 1s; at += 20ms) {
                std::this_thread::sleep_until(start + at);
                const bool speaking = at < kPhrase || (at >= secondPhrase && at < secondPhrase + kPhrase);
                audio.feed->pushAudio(speaking ? toneChunk(phase) : silence);
            }
            done = true;
        });
        if (mainThreadBusy) {
            // Busy from just before the second phrase until well after it.
            runUntil([&] { return Clock::now() > start + secondPhrase - 500ms; }, kPatience);
            std::this_thread::sleep_until(start + secondPhrase + kPhrase + 500ms);
        }
        EXPECT_TRUE(runUntil([&] { return done.load(); }, kPatience));
        talker.join();
        runUntil([] { return false; }, 500ms);
        pair.answerer.close();
        media.reset();

        QFile recording(recordingPath);
        ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
        const QList<Phrase> played = phrasesIn(recording.readAll());
        ASSERT_EQ(phrasesArrived.size(), 2);
        ASSERT_EQ(played.size(), 2) << "the speaker played " << played.size() << " phrases";
        const double arrivedApart = Seconds(phrasesArrived[1] - phrasesArrived[0]).count();
        const double playedApart = played[1].start - played[0].start;
        const double late = playedApart - arrivedApart;
        ::testing::Test::RecordProperty(mainThreadBusy ? "second_phrase_ms_busy" : "second_phrase_ms",
                                        int(played[1].toneLength * 1000));
        ::testing::Test::RecordProperty(mainThreadBusy ? "second_phrase_late_ms_busy" : "second_phrase_late_ms",
                                        int(late * 1000));
        EXPECT_GE(played[1].toneLength, 0.9) << "of the second phrase's " << Seconds(kPhrase).count() << " s";
        EXPECT_NEAR(late, 0.0, 0.1) << "seconds later than it arrived";
    }
}

// On a busy computer a thread that waits behind ordinary work hands the
// decoder a burst of sound after its place at the playout has passed: the
// threads that carry received packets from the network to the jitter buffer
// (the network's source, and the queue the connection receives through) run
// ahead of ordinary work, as the decoding thread after them does.
TEST(WebRtcPeer, TheThreadsThatCarryReceivedSoundToItsDecoderRunAhead)
{
    int raised = SCHED_OTHER;
    std::thread([&raised] {
        AudioThreadPriority::raiseCurrentThread();
        raised = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        AudioThreadPriority::restoreCurrentThread();
    }).join();
    if (raised == SCHED_OTHER) {
        GTEST_SKIP() << "this computer lets no thread of this process run real-time";
    }
    const QHash<int, QString> threadsBefore = namesOfThreads();
    PeerPair pair;
    std::atomic<qsizetype> audioBytes = 0;
    pair.answerer.receiveAudioWith([&](const QString &, const QByteArray &pcm, auto) { audioBytes += pcm.size(); });
    const WebRtcPeer::Sender audio = pair.offerer.addAudioSender(QStringLiteral("stream"));
    int phase = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { audio.feed->pushAudio(toneChunk(phase)); });
    feeder.start(20);
    pair.offerer.negotiate();
    ASSERT_TRUE(runUntil([&] { return audioBytes > 48000; }, kPatience)) << audioBytes.load() << " bytes of sound";

    const QMultiHash<QString, int> policies
        = policiesOfThreadsRenamedSince(threadsBefore, {QStringLiteral("nicesrc"), QStringLiteral("queue")});
    EXPECT_TRUE(std::any_of(policies.keyBegin(), policies.keyEnd(),
                            [](const QString &name) { return name.startsWith(QLatin1String("nicesrc")); }));
    EXPECT_TRUE(std::any_of(policies.keyBegin(), policies.keyEnd(),
                            [](const QString &name) { return name.startsWith(QLatin1String("queue")); }));
    for (auto thread = policies.cbegin(); thread != policies.cend(); ++thread) {
        EXPECT_EQ(thread.value(), SCHED_RR) << thread.key().toStdString();
    }
    EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
}

// A TURN address webrtcbin will not take is said in the log, with the
// address (never the credential), rather than dropped unseen.
TEST(WebRtcPeer, SaysWhichIceServersItCouldNotTake)
{
    const LogCapture log(Log::Category::call);
    WebRtcPeer peer(QStringLiteral("publisher"), true);
    peer.setIceServers(
        {IceServer {{"turn:127.0.0.1:3478?transport=udp", "turn:[::1:3478", "turn:127.0.0.1:3478?transport=tcp",
                     "turn:127.0.0.1:3478?transport=sctp", "stun:127.0.0.1:3478", "https://127.0.0.1"},
                    "ada",
                    "s3cret"}});
    EXPECT_EQ(log.lines(),
              (QStringList {"publisher: the TURN server turn:[::1:3478 was refused",
                            "publisher: the TURN server turn:127.0.0.1:3478?transport=sctp was refused",
                            "publisher: the ICE server https://127.0.0.1 was not understood"}));
}

// A path found narrower lowers a camera's bitrate, and the voice beside it
// waits behind whatever the camera sends beyond it: the encoder has to keep
// to its new bitrate from then on, not spend for seconds what it saved while
// the bitrate was higher. A simulcast camera's layers keep to their shares
// of it as a single encoder does (the answerer here takes one layer, the
// full one, which is then given all of it).
TEST(WebRtcPeer, AVideoSenderKeepsToABitrateLoweredWhileItSends)
{
    constexpr int kCeiling = 345'600;
    constexpr int kLowered = 60'000;
    for (const bool simulcast : {false, true}) {
        SCOPED_TRACE(simulcast ? "a simulcast sender" : "a single-layer sender");
        PeerPair pair;
        const WebRtcPeer::Sender video = simulcast
            ? pair.offerer.addSimulcastVideoSender(QStringLiteral("stream"), {640, 360}, 30, kCeiling)
            : pair.offerer.addVideoSender(QStringLiteral("stream"), {640, 360}, 30, kCeiling);
        int frameNumber = 0;
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout,
                         [&] { video.feed->pushFrame(busyPicture(frameNumber++), MediaVideoTrack::steadyNow()); });
        feeder.start(33);
        pair.offerer.negotiate();
        ASSERT_TRUE(runUntil([&] { return pair.offerer.state() == PeerConnectionState::connected; }, kPatience));
        runUntil([] { return false; }, 4s);

        pair.offerer.setVideoBitrate(video.trackId, kLowered);
        // The frame in the encoder when it was lowered, and the packets of it
        // still on their way, count for the old bitrate.
        runUntil([] { return false; }, 1s);
        const std::optional<SendReport> from = videoSent(pair.offerer, video.trackId);
        runUntil([] { return false; }, 6s);
        const std::optional<SendReport> to = videoSent(pair.offerer, video.trackId);
        ASSERT_TRUE(from && to);
        const double seconds = std::chrono::duration<double>(to->takenAt - from->takenAt).count();
        ASSERT_GT(seconds, 0);
        const double sent = double(to->bytesSent - from->bytesSent) * 8 / seconds;
        EXPECT_GT(sent, 0);
        // Well below the ceiling, with room for the packets' own headers and
        // for a loaded machine's frames that come in bunches: at 1.25 times
        // the bitrate a full test run now and then measured just above it.
        EXPECT_LT(sent, 1.5 * kLowered) << "sent " << sent / 1000 << " kbit/s";
        EXPECT_TRUE(pair.failures.isEmpty()) << pair.failures.join(u'\n').toStdString();
    }
}
