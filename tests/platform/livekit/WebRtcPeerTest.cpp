#include "platform/livekit/WebRtcPeer.h"

#include "support/EventLoop.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace

TEST(WebRtcPeer, CarriesDataSoundAndPicturesToTheOtherSide)
{
    PeerPair pair;
    QStringList labels;
    QByteArray received;
    QObject::connect(&pair.answerer, &WebRtcPeer::dataChannelOpen, [&](const QString &label) { labels << label; });
    QObject::connect(&pair.answerer, &WebRtcPeer::dataReceived,
                     [&](const QString &label, const QByteArray &bytes) { received = label.toUtf8() + ":" + bytes; });
    qsizetype audioBytes = 0;
    double loudest = 0;
    QObject::connect(&pair.answerer, &WebRtcPeer::audioReceived, [&](const QString &, const QByteArray &pcm) {
        audioBytes += pcm.size();
        loudest = std::max(loudest, rms(pcm));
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
        video.feed->pushFrame(picture);
    });
    feeder.start(20);
    pair.offerer.negotiate();

    ASSERT_TRUE(runUntil([&] { return pair.offerer.state() == PeerConnectionState::connected; }, kPatience));
    ASSERT_TRUE(runUntil([&] { return pair.offerer.isDataChannelOpen(QStringLiteral("_reliable")); }, kPatience));
    EXPECT_TRUE(pair.offerer.sendData(QStringLiteral("_reliable"), "hello"));
    EXPECT_FALSE(pair.offerer.sendData(QStringLiteral("_nothing"), "hello"));
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty() && frames >= 5 && audioBytes > 48000; }, kPatience))
        << received.toStdString() << ", " << frames << " frames, " << audioBytes << " bytes of sound";
    EXPECT_EQ(received, "_reliable:hello");
    EXPECT_TRUE(labels.contains(QStringLiteral("_reliable")));
    EXPECT_GT(loudest, 1000);
    EXPECT_EQ(frameSize, QSize(320, 180));
    EXPECT_EQ(pair.offers, 1);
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

TEST(WebRtcPeer, ReportsARemoteDescriptionThatDoesNotParse)
{
    WebRtcPeer peer(QStringLiteral("peer"), true);
    QStringList failures;
    QObject::connect(&peer, &WebRtcPeer::failed, [&](const QString &why) { failures << why; });
    peer.setRemoteDescription(QStringLiteral("offer"), QStringLiteral("this is no session description"));
    peer.setRemoteDescription(QStringLiteral("rollback"), QStringLiteral("v=0"));
    EXPECT_EQ(failures.size(), 2);
}
