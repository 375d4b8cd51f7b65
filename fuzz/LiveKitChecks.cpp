/*
 * Reads a session description or candidate through LiveKitProtocol and compares the answers with
 * each other and with the text itself, stopping the run through FUZZ_CHECK where they disagree.
 * Nothing is kept between calls.
 */
#include "LiveKitChecks.h"

#include "FuzzCheck.h"

#include "platform/livekit/LiveKitProtocol.h"

#include <google/protobuf/stubs/logging.h>

void LiveKitChecks::quietProtobufLogging()
{
    // A null handler makes protobuf discard its log messages.
    google::protobuf::SetLogHandler(nullptr);
}

void LiveKitChecks::sdpReads(const QString &sdp, const QHash<QString, QString> &midToTrackId)
{
    const QStringList mids = LiveKitProtocol::midsOf(sdp);
    const QHash<QString, LiveKitProtocol::RemoteTrackLine> tracks
        = LiveKitProtocol::remoteTracksByMid(sdp, midToTrackId);
    for (auto track = tracks.cbegin(); track != tracks.cend(); ++track) {
        FUZZ_CHECK(!track.key().isEmpty() && mids.contains(track.key()));
        FUZZ_CHECK(!track->trackSid.isEmpty());
    }
    for (const QString &mid : mids) {
        // A mid with no answer counts as taking no simulcast, so only a definite yes needs the
        // attribute in the text.
        FUZZ_CHECK(!LiveKitProtocol::takesSimulcast(sdp, mid).value_or(false)
                   || sdp.contains(QStringLiteral("a=simulcast:")));
    }
    FUZZ_CHECK(!LiveKitProtocol::takesRetransmissionFormat(sdp)
               || sdp.contains(QStringLiteral("rtx/"), Qt::CaseInsensitive));
}

void LiveKitChecks::candidateReads(const QByteArray &json, const QStringList &mids)
{
    const std::optional<LiveKitProtocol::Candidate> candidate = LiveKitProtocol::candidateFromJson(json, mids);
    if (!candidate) {
        return;
    }
    FUZZ_CHECK(!candidate->candidate.isEmpty() && candidate->candidate.size() <= 4096);
    FUZZ_CHECK(candidate->mlineIndex >= 0);
    const QByteArray written = LiveKitProtocol::candidateJson(candidate->candidate, candidate->mlineIndex, QString());
    // Written with an empty mid and read against no mids, so the m-line index alone has to carry
    // the candidate's place. A failed second read gives none and breaks the check too.
    FUZZ_CHECK(LiveKitProtocol::candidateFromJson(written, {}) == candidate);
}
