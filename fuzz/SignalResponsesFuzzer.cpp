// One frame of the media server's signalling socket, read as the signalling
// client reads it and then through every protocol rule the room applies to
// what it says: the keep-alive from a join, when participants joined, track
// sources, leave causes, connection quality, speakers, the layers of ours
// anyone receives, and the offers, answers and candidates. A frame that is
// no SignalResponse reads as none;
// nothing throws. The keep-alive always pings and always gives the server
// longer than one ping to answer, within what a timer can hold; a join time
// is a real time; speakers come each once, loudest first and those whose
// level is no number last.
#include "FuzzCheck.h"
#include "LiveKitChecks.h"

#include "platform/livekit/LiveKitProtocol.h"

#include <cmath>
#include <limits>

namespace {

using std::chrono::milliseconds;

void keepAliveHolds(const livekit::JoinResponse &join)
{
    const LiveKitProtocol::KeepAlive keepAlive = LiveKitProtocol::keepAliveOf(join);
    FUZZ_CHECK(keepAlive.pingInterval.count() > 0);
    FUZZ_CHECK(keepAlive.silence > keepAlive.pingInterval);
    FUZZ_CHECK(milliseconds(keepAlive.silence).count() <= std::numeric_limits<int>::max());
}

void participantReads(const livekit::ParticipantInfo &info)
{
    if (const std::optional<QDateTime> joined = LiveKitProtocol::joinedAt(info)) {
        FUZZ_CHECK(joined->isValid());
    }
    for (const livekit::TrackInfo &track : info.tracks()) {
        LiveKitProtocol::sourceOf(track.source(), track.type());
    }
}

void descriptionReads(const livekit::SessionDescription &description)
{
    QHash<QString, QString> midToTrackId;
    for (const auto &[mid, track] : description.mid_to_track_id()) {
        midToTrackId.insert(QString::fromStdString(mid), QString::fromStdString(track));
    }
    LiveKitChecks::sdpReads(QString::fromStdString(description.sdp()), midToTrackId);
}

// Which layers of ours anyone receives: one answer per layer asked about,
// and a video with a layer received is received.
void qualitiesHold(const livekit::SubscribedQualityUpdate &update)
{
    const QList<int> layers = {livekit::LOW, livekit::MEDIUM, livekit::HIGH};
    const std::optional<QList<bool>> received
        = LiveKitProtocol::receivedQualities(update, QStringLiteral("vp8"), layers);
    const std::optional<bool> anyReceived = LiveKitProtocol::isVideoReceived(update, QStringLiteral("vp8"));
    FUZZ_CHECK(received.has_value() == anyReceived.has_value());
    if (received) {
        FUZZ_CHECK(received->size() == layers.size());
        FUZZ_CHECK(!received->contains(true) || *anyReceived);
    }
}

void speakersHold(const livekit::SpeakersChanged &changed)
{
    QHash<QString, float> levels;
    for (const livekit::SpeakerInfo &speaker : changed.speakers()) {
        if (speaker.active()) {
            levels.insert(QString::fromStdString(speaker.sid()), speaker.level());
        }
    }
    const QStringList speakers = LiveKitProtocol::speakersByLevel(levels);
    FUZZ_CHECK(speakers.size() == levels.size());
    for (qsizetype i = 0; i < speakers.size(); ++i) {
        FUZZ_CHECK(levels.contains(speakers[i]) && speakers.indexOf(speakers[i]) == i);
        if (i > 0) {
            const float before = levels.value(speakers[i - 1]);
            const float level = levels.value(speakers[i]);
            FUZZ_CHECK(std::isnan(level) || (!std::isnan(before) && before >= level));
        }
    }
}

void responseReads(const livekit::SignalResponse &response)
{
    switch (response.message_case()) {
    case livekit::SignalResponse::kJoin:
        keepAliveHolds(response.join());
        participantReads(response.join().participant());
        for (const livekit::ParticipantInfo &info : response.join().other_participants()) {
            participantReads(info);
        }
        break;
    case livekit::SignalResponse::kUpdate:
        for (const livekit::ParticipantInfo &info : response.update().participants()) {
            participantReads(info);
        }
        break;
    case livekit::SignalResponse::kOffer: descriptionReads(response.offer()); break;
    case livekit::SignalResponse::kAnswer: descriptionReads(response.answer()); break;
    case livekit::SignalResponse::kTrickle:
        LiveKitChecks::candidateReads(QByteArray::fromStdString(response.trickle().candidateinit()),
                                      {QStringLiteral("0"), QStringLiteral("1")});
        break;
    case livekit::SignalResponse::kLeave: LiveKitProtocol::causeOfLeave(response.leave().reason()); break;
    case livekit::SignalResponse::kSpeakersChanged: speakersHold(response.speakers_changed()); break;
    case livekit::SignalResponse::kConnectionQuality:
        for (const livekit::ConnectionQualityInfo &update : response.connection_quality().updates()) {
            LiveKitProtocol::qualityOf(update.quality());
        }
        break;
    case livekit::SignalResponse::kSubscribedQualityUpdate: qualitiesHold(response.subscribed_quality_update()); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LiveKitChecks::quietProtobufLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (const std::optional<livekit::SignalResponse> response
        = LiveKitProtocol::signalResponseOf(FuzzCheck::bytes(data, size))) {
        responseReads(*response);
    }
    return 0;
}
