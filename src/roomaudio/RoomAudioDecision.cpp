// How the coordinator turns its picture of the room into what this device
// does, and how this device claims the room microphone.
#include "roomaudio/SmartRoomAudioCoordinator.h"

#include "foundation/Log.h"
#include "roomaudio/IdentityOrder.h"

#include <algorithm>
#include <cmath>

void SmartRoomAudioCoordinator::decide()
{
    if (!m_preferences.enabled || !m_localIdentity) {
        return;
    }
    const QString self = *m_localIdentity;
    updateEars(self);

    QSet<QString> coLocated = m_coLocated;
    if (!m_optedOut) {
        for (auto peer = m_peers.cbegin(); peer != m_peers.cend(); ++peer) {
            if (!m_ruledOut.contains(peer.key()) && m_protocolPeers.contains(peer.key()) && passesGroupRule(*peer)) {
                coLocated.insert(peer.key());
            }
        }
        coLocated.removeIf([this](const QString &identity) {
            return !m_acoustic.contains(identity) && !isCandidate(identity, m_peers.value(identity));
        });
    }
    coLocated.removeIf(
        [this](const QString &identity) { return !m_peers.contains(identity) || m_ruledOut.contains(identity); });
    m_acoustic.intersect(coLocated);
    m_heard.intersect(m_acoustic);
    setCoLocated(coLocated);

    setMode(RoomAudioPolicy::deriveMode(m_coLocated, m_localOutput, m_peerOutputs));
    const QString elected = elect();
    setElection(elected == self, elected == self ? std::nullopt : std::optional(elected));
    logMode(elected);

    const bool seeking = !m_optedOut && std::any_of(m_peers.keyBegin(), m_peers.keyEnd(), [this](const QString &id) {
        return !m_acoustic.contains(id) && !m_ruledOut.contains(id);
    });
    m_ears.setSeeking(seeking);

    const RoomAudioAction action = actionFor(m_claims.holder(claimTime()));
    refreshWarning();
    if (m_lastAction != action) {
        m_lastAction = action;
        if (onApply) {
            onApply(action);
        }
    }
}

// A loudspeaker must carry the room's audio when there is one; among alike
// devices the smallest identity wins, so every device elects the same one.
QString SmartRoomAudioCoordinator::elect() const
{
    const auto isHeadset = [this](const QString &identity) {
        const OutputDeviceKind kind
            = identity == *m_localIdentity ? m_localOutput : m_peerOutputs.value(identity, OutputDeviceKind::unknown);
        return kind == OutputDeviceKind::headset;
    };
    QString best = *m_localIdentity;
    for (const QString &candidate : sortedByCodePoint(m_coLocated)) {
        const bool candidateIsHeadset = isHeadset(candidate);
        const bool bestIsHeadset = isHeadset(best);
        if ((!candidateIsHeadset && bestIsHeadset)
            || (candidateIsHeadset == bestIsHeadset && codePointLess(candidate, best))) {
            best = candidate;
        }
    }
    return best;
}

RoomAudioAction SmartRoomAudioCoordinator::actionFor(const std::optional<QString> &holder) const
{
    const bool holderIsUs = holder && holder == m_localIdentity;
    const bool holderInRoom = holderIsUs || (holder && m_coLocated.contains(*holder));
    switch (m_mode) {
    case RoomAudioMode::idle: return {true, true};
    case RoomAudioMode::highRisk:
        return {holderInRoom && !m_remoteSpeaking ? holderIsUs : m_isRoomAudioDevice, m_isRoomAudioDevice};
    case RoomAudioMode::crosstalkOnly: return {holderIsUs || !holderInRoom, true};
    }
    return {};
}

void SmartRoomAudioCoordinator::logMode(const QString &elected)
{
    if (m_lastLoggedMode == m_mode && m_lastLoggedElection == elected) {
        return;
    }
    m_lastLoggedMode = m_mode;
    m_lastLoggedElection = elected;
    const QString coLocated
        = m_coLocated.isEmpty() ? QStringLiteral("nobody") : sortedByCodePoint(m_coLocated).join(QStringLiteral(", "));
    Log::write(Log::Category::audio,
               QStringLiteral("mode %1, room audio on %2, co-located with %3, our output %4")
                   .arg(RoomAudioPolicy::name(m_mode), m_isRoomAudioDevice ? QStringLiteral("us") : elected, coLocated,
                        OutputDeviceKinds::rawValue(m_localOutput)));
}

// The listener runs while somebody could share the room. One that failed to
// start waits longer before every new try, since every pass and every message
// would otherwise open the devices again; a change of the devices ends the
// wait.
void SmartRoomAudioCoordinator::updateEars(const QString &localIdentity)
{
    const bool someoneMayShareTheRoom
        = !m_optedOut && std::any_of(m_peers.keyBegin(), m_peers.keyEnd(), [this](const QString &identity) {
              return !m_ruledOut.contains(identity) && passesGroupRule(m_peers.value(identity));
          });
    const bool needed = !m_coLocated.isEmpty() || someoneMayShareTheRoom;
    const bool running = m_ears.isRunning();
    if (needed && !running) {
        const Duration now = m_clock.now();
        if (m_earsRetryAt && now < *m_earsRetryAt) {
            return;
        }
        ++m_earsGeneration;
        m_ears.start(localIdentity, m_preferences, earEvents());
        if (m_ears.isRunning()) {
            m_earsFailures = 0;
            m_earsRetryAt.reset();
        } else {
            m_earsRetryAt = now + std::min(earsFirstRetry * (1 << std::min(m_earsFailures, 6)), earsLongestRetry);
            ++m_earsFailures;
        }
    } else if (!needed && running) {
        ++m_earsGeneration;
        m_ears.stop();
        m_isSpeaking = false;
        m_claimed = false;
    }
}

void SmartRoomAudioCoordinator::noteVoiceActivity(bool speaking, double levelDbFs)
{
    m_isSpeaking = speaking;
    m_inputLevelDbFs = levelDbFs;
    if (!speaking || m_coLocated.isEmpty() || m_remoteSpeaking || m_microphoneUserMuted) {
        yieldClaim();
        return;
    }
    const double score = std::isfinite(levelDbFs) ? std::min(std::pow(10.0, levelDbFs / 20), 1.0) : 0.0;
    m_claims.record(m_localIdentity.value_or(QString()), score, claimTime());
    m_claimed = true;
    if (hasPassed(m_lastClaimAt, claimSpacing)) {
        m_lastClaimAt = m_clock.now();
        publish({SmartRoomAudioPayload::MicClaim {score}}, false);
    }
    decide();
}

void SmartRoomAudioCoordinator::yieldClaim()
{
    if (!m_claimed) {
        return;
    }
    m_claimed = false;
    if (m_localIdentity) {
        m_claims.withdraw(*m_localIdentity);
    }
    publish({SmartRoomAudioPayload::MicYield {}}, true);
    decide();
}
