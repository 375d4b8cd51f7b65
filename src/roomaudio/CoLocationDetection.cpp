// How the coordinator learns, participant by participant, whether a remote
// participant shares this device's room.
#include "roomaudio/SmartRoomAudioCoordinator.h"

#include "foundation/Log.h"
#include "roomaudio/AudioFingerprint.h"
#include "roomaudio/UltrasonicToken.h"

#include <QMetaObject>

#include <cmath>

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr double kOwnLevelSeconds = 0.5;

QString rounded(double value, int places)
{
    return std::isfinite(value) ? QString::number(value, 'f', places) : QString::number(value);
}

QString nameOf(CoLocationVerdict verdict)
{
    switch (verdict) {
    case CoLocationVerdict::confirmed: return QStringLiteral("confirmed");
    case CoLocationVerdict::ruledOut: return QStringLiteral("ruledOut");
    case CoLocationVerdict::pending: return QStringLiteral("pending");
    }
    return {};
}

} // namespace

bool SmartRoomAudioCoordinator::passesGroupRule(const std::optional<QString> &groupId) const
{
    return m_preferences.forceRoomMode || !m_localGroupId || !groupId || *groupId == *m_localGroupId;
}

bool SmartRoomAudioCoordinator::isCandidate(const QString &identity, const std::optional<QString> &groupId) const
{
    return !m_ruledOut.contains(identity) && m_protocolPeers.contains(identity) && passesGroupRule(groupId);
}

// Comparing a fingerprint with the last seconds of this device's audio costs
// hundreds of transforms, so it runs on a worker of its own, and one sender
// gets at most one fingerprint judged per fingerprint interval; the rest are
// dropped unread. A fingerprint sent on the interval's beat arrives a little
// early as often as late, so half an interval is enough to count as the next.
void SmartRoomAudioCoordinator::judge(const QString &fingerprint, std::optional<double> level, const QString &sender)
{
    if (m_acoustic.contains(sender) || m_ruledOut.contains(sender) || !m_peers.contains(sender)) {
        return;
    }
    if (!passesGroupRule(m_peers.value(sender)) || !m_ears.canHear()) {
        return;
    }
    std::optional<std::vector<float>> values = AudioFingerprint::decode(fingerprint);
    if (!values || m_judging.contains(sender)) {
        return;
    }
    const Duration now = m_clock.now();
    const auto last = m_lastJudgedAt.constFind(sender);
    if (last != m_lastJudgedAt.cend() && now - *last < Duration(m_preferences.fingerprintIntervalMs / 2)) {
        return;
    }
    m_lastJudgedAt.insert(sender, now);
    m_judging.insert(sender);
    const double theirs = level.value_or(kMinusInfinity);
    const quint64 generation = m_callGeneration;
    RoomEars *ears = &m_ears;
    m_judges.start([this, ears, values = std::move(*values), sender, theirs, generation] {
        const double score = ears->bestMatch(values);
        const std::shared_ptr<const RollingAudio> ring = ears->ring();
        const double ours = ring ? RollingAudio::levelDbFs(ring->range(0, kOwnLevelSeconds)) : kMinusInfinity;
        QMetaObject::invokeMethod(
            this,
            [this, sender, score, theirs, ours, generation] {
                if (generation != m_callGeneration) {
                    return;
                }
                m_judging.remove(sender);
                applyJudgement(sender, score, theirs, ours);
            },
            Qt::QueuedConnection);
    });
}

// The picture may have moved on while the fingerprint was judged.
void SmartRoomAudioCoordinator::applyJudgement(const QString &sender, double score, double theirs, double ours)
{
    if (!m_preferences.enabled || m_acoustic.contains(sender) || m_ruledOut.contains(sender)
        || !m_peers.contains(sender)) {
        return;
    }
    int misses = m_misses.value(sender, 0);
    CoLocationVerdict verdict = CoLocationVerdict::pending;
    if (score >= m_preferences.fingerprintCorrelationThreshold) {
        verdict = CoLocationVerdict::confirmed;
        misses = 0;
    } else if (!(theirs > quietDbFs) && !(ours > quietDbFs)) {
        // Too quiet to count either way.
    } else if (score < weakScore) {
        ++misses;
        if (misses >= missesToRuleOut) {
            verdict = CoLocationVerdict::ruledOut;
        }
    } else {
        misses = 0;
    }
    m_misses.insert(sender, misses);
    Log::write(Log::Category::audio,
               QStringLiteral("probe %1 score %2 theirs %3 dB ours %4 dB -> %5")
                   .arg(sender, rounded(score, 3), rounded(theirs, 1), rounded(ours, 1), nameOf(verdict)));
    if (verdict == CoLocationVerdict::ruledOut) {
        release(sender);
        m_misses.remove(sender);
        publish({SmartRoomAudioPayload::CoLocationDeny {{sender}}}, true);
        decide();
    } else if (verdict == CoLocationVerdict::confirmed) {
        confirm(sender, Evidence::heardHere);
    }
}

// Only what this device heard lets its pings name a participant: a ping
// that passed on a mere assumption, or another device's word, would have two
// devices that never heard each other confirm each other.
void SmartRoomAudioCoordinator::confirm(const QString &identity, Evidence evidence)
{
    if (m_ruledOut.contains(identity) || m_optedOut) {
        return;
    }
    if (evidence == Evidence::heardHere) {
        m_heard.insert(identity);
    }
    if (m_acoustic.contains(identity)) {
        return;
    }
    m_acoustic.insert(identity);
    QSet<QString> coLocated = m_coLocated;
    coLocated.insert(identity);
    setCoLocated(coLocated);
    m_misses.remove(identity);
    Log::write(Log::Category::audio, QStringLiteral("same room as %1, confirmed").arg(identity));
    decide();
}

void SmartRoomAudioCoordinator::release(const QString &identity)
{
    m_ruledOut.insert(identity);
    QSet<QString> coLocated = m_coLocated;
    coLocated.remove(identity);
    setCoLocated(coLocated);
    m_claims.withdraw(identity);
    Log::write(Log::Category::audio, QStringLiteral("released %1, not in this room").arg(identity));
}

void SmartRoomAudioCoordinator::noteTokenHeard(int token)
{
    QStringList heard;
    for (auto peer = m_peers.cbegin(); peer != m_peers.cend(); ++peer) {
        if (UltrasonicToken::token(peer.key()) == token) {
            heard.append(peer.key());
        }
    }
    for (const QString &identity : heard) {
        confirm(identity, Evidence::heardHere);
    }
}

// A ping lists only those its sender's own microphone heard, so one naming
// this device is taken as confirmation whatever the sender's network group:
// otherwise a device that hears the other side but is not heard there keeps
// deferring while the other loudspeaker plays its voice back into its room.
void SmartRoomAudioCoordinator::noteRoomPing(const QStringList &coLocatedWith, const QString &sender)
{
    if (!m_localIdentity || !coLocatedWith.contains(*m_localIdentity) || m_acoustic.contains(sender)) {
        return;
    }
    if (!m_peers.contains(sender)) {
        // Anyone in the call can send these as often as they like.
        if (!m_untakenPingSenders.contains(sender)) {
            m_untakenPingSenders.insert(sender);
            Log::write(Log::Category::audio,
                       QStringLiteral("co-location ping from %1 not taken: not in the roster").arg(sender));
        }
        return;
    }
    confirm(sender, Evidence::theirWord);
}

// The listener reports on its own queue; the reports reach this coordinator
// on the main thread, and none of an earlier run of the listener does.
RoomEarsEvents SmartRoomAudioCoordinator::earEvents()
{
    const quint64 generation = m_earsGeneration;
    auto onMainThread = [this, generation](std::function<void(SmartRoomAudioCoordinator &)> work) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, work = std::move(work)] {
                if (generation == m_earsGeneration) {
                    work(*this);
                }
            },
            Qt::QueuedConnection);
    };
    return {
        [onMainThread](bool speaking, double level) {
            onMainThread(
                [speaking, level](SmartRoomAudioCoordinator &self) { self.noteVoiceActivity(speaking, level); });
        },
        [onMainThread](int token) {
            onMainThread([token](SmartRoomAudioCoordinator &self) { self.noteTokenHeard(token); });
        },
        [onMainThread](const QString &fingerprint, double level) {
            // Silence has no level to send.
            const std::optional<double> sent = std::isfinite(level) ? std::optional(level) : std::nullopt;
            onMainThread([fingerprint, sent](SmartRoomAudioCoordinator &self) {
                self.publish({SmartRoomAudioPayload::Fingerprint {fingerprint, sent}}, false);
            });
        },
    };
}
