/*
 * Keeps one call's same-room state and feeds it to decide(). Peer list, group, output, remote
 * speech and mute changes store their value and run a pass only when it differs, while an accepted
 * message and every tick run one regardless. start() has to come first, since announcements need
 * the local identity and enabled preferences; stop() wipes what belongs to the call. Observable
 * fields change through small setters that compare before they write and notify, and the warning
 * is derived from those fields, the local output and the acoustic evidence.
 */
#include "roomaudio/SmartRoomAudioCoordinator.h"

#include "foundation/Log.h"
#include "roomaudio/IdentityOrder.h"

#include <algorithm>

SmartRoomAudioCoordinator::SmartRoomAudioCoordinator(RoomEars &ears, std::optional<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_ears(ears)
    , m_clock(clock.value_or(Clock::steady()))
    , m_ticker(clock ? std::optional<Sleeper>(clock->sleep) : std::nullopt)
{
    m_judges.setMaxThreadCount(1);
}

// The judges read the listener, which outlives the coordinator; their
// answers, still queued, die with it.
SmartRoomAudioCoordinator::~SmartRoomAudioCoordinator()
{
    m_ears.stop();
    // Members declared after the pool are destroyed before it, so the wait has to happen here,
    // while the whole object still exists.
    m_judges.waitForDone();
}

void SmartRoomAudioCoordinator::start(const QString &localIdentity, const std::optional<QString> &groupId,
                                      const SmartRoomAudioPreferences &preferences)
{
    m_localIdentity = localIdentity;
    m_localGroupId = groupId;
    m_preferences = preferences;
    if (preferences.enabled) {
        startTicker();
    } else {
        disable();
    }
}

// Whatever an earlier start set going stops, and nothing this device held
// back stays held: with smart room audio off the call is an ordinary one.
void SmartRoomAudioCoordinator::disable()
{
    stopTicker();
    ++m_earsGeneration;
    m_ears.stop();
    m_isSpeaking = false;
    m_claimed = false;
    setCoLocated({});
    setMode(RoomAudioMode::idle);
    setElection(true, std::nullopt);
    refreshWarning();
    const RoomAudioAction ordinary;
    // An empty m_lastAction differs from any action, so a call that begins switched off still
    // hands over the ordinary action once; a repeat finds it equal and stays quiet.
    if (m_localIdentity && m_lastAction != ordinary) {
        m_lastAction = ordinary;
        if (onApply) {
            onApply(ordinary);
        }
    }
}

void SmartRoomAudioCoordinator::noteInputDevicesChanged()
{
    // Dropping both the count and the date lifts the wait, so failures with the old devices don't
    // hold up a start with the new ones.
    m_earsFailures = 0;
    m_earsRetryAt.reset();
}

void SmartRoomAudioCoordinator::stop()
{
    ++m_earsGeneration;
    m_ears.stop();
    m_acoustic.clear();
    m_heard.clear();
    m_misses.clear();
    m_lastJudgedAt.clear();
    m_judging.clear();
    m_untakenPingSenders.clear();
    m_earsFailures = 0;
    m_earsRetryAt.reset();
    m_isSpeaking = false;
    m_inputLevelDbFs = -std::numeric_limits<double>::infinity();
    m_claimed = false;
    m_remoteSpeaking = false;
    m_microphoneUserMuted = false;
    m_lastClaimAt.reset();
    m_lastPingAt.reset();
    stopTicker();
    m_localIdentity.reset();
    m_localGroupId.reset();
    m_peers.clear();
    m_protocolPeers.clear();
    m_ruledOut.clear();
    m_peerOutputs.clear();
    m_claims = MicClaimBook();
    setCoLocated({});
    m_optedOut = false;
    // The mode goes idle before the election is withdrawn. The other way round, a slot on
    // roomAudioDeviceChanged could find highRisk without an elected device here, and
    // holdsMicrophone() would briefly answer true.
    setMode(RoomAudioMode::idle);
    setElection(false, std::nullopt);
    m_lastAction.reset();
    m_lastDeviceStateAt.reset();
    m_lastLoggedMode.reset();
    m_lastLoggedElection.reset();
    ++m_callGeneration;
    refreshWarning();
}

void SmartRoomAudioCoordinator::update(const QList<Peer> &peers)
{
    // A hash makes the order of the list irrelevant: the same participants in another order
    // compare equal and cause no pass. Of two entries with one identity the later wins.
    QHash<QString, std::optional<QString>> map;
    for (const Peer &peer : peers) {
        map.insert(peer.identity, peer.networkGroupId);
    }
    if (map != m_peers) {
        m_peers = std::move(map);
        decide();
    }
}

void SmartRoomAudioCoordinator::updateLocalGroupId(const std::optional<QString> &groupId)
{
    if (groupId == m_localGroupId) {
        return;
    }
    m_localGroupId = groupId;
    Log::write(Log::Category::audio,
               QStringLiteral("our network group is now ") + groupId.value_or(QStringLiteral("unknown")));
    decide();
}

void SmartRoomAudioCoordinator::updateLocalOutput(OutputDeviceKind output)
{
    if (output == m_localOutput) {
        return;
    }
    m_localOutput = output;
    announceDeviceState(false);
    decide();
}

void SmartRoomAudioCoordinator::updateRemoteSpeaking(bool remoteSpeaking)
{
    if (remoteSpeaking == m_remoteSpeaking) {
        return;
    }
    m_remoteSpeaking = remoteSpeaking;
    if (remoteSpeaking) {
        yieldClaim();
    }
    decide();
}

void SmartRoomAudioCoordinator::updateMicrophoneUserMuted(bool muted)
{
    if (muted == m_microphoneUserMuted) {
        return;
    }
    m_microphoneUserMuted = muted;
    if (muted) {
        yieldClaim();
    }
    decide();
}

void SmartRoomAudioCoordinator::optOut()
{
    if (m_optedOut) {
        return;
    }
    m_optedOut = true;
    QSet<QString> everyone = m_coLocated;
    for (auto peer = m_peers.cbegin(); peer != m_peers.cend(); ++peer) {
        everyone.insert(peer.key());
    }
    m_ruledOut.unite(everyone);
    setCoLocated({});
    if (!everyone.isEmpty()) {
        // A receiver that finds its own identity in the list calls release() for this device. The
        // early return above keeps a repeated opt-out from sending the list again.
        publish({SmartRoomAudioPayload::CoLocationDeny {sortedByCodePoint(everyone)}}, true);
    }
    decide();
}

bool SmartRoomAudioCoordinator::holdsMicrophone() const
{
    return m_mode == RoomAudioMode::highRisk && !m_isRoomAudioDevice;
}

void SmartRoomAudioCoordinator::receive(const SmartRoomAudioPayload &payload, const QString &sender)
{
    if (!m_preferences.enabled || (m_localIdentity && *m_localIdentity == sender)) {
        return;
    }
    // A sender's first message forces an announcement past the rate limit, so a newcomer learns
    // this device's output at once instead of at the next refresh, up to 10 s later.
    if (!m_protocolPeers.contains(sender)) {
        m_protocolPeers.insert(sender);
        announceDeviceState(true);
    }
    std::visit(
        [&](const auto &message) {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, SmartRoomAudioPayload::DeviceState>) {
                m_peerOutputs.insert(sender, message.output);
            } else if constexpr (std::is_same_v<Message, SmartRoomAudioPayload::CoLocationDeny>) {
                if (m_localIdentity && message.sids.contains(*m_localIdentity)) {
                    release(sender);
                }
            } else if constexpr (std::is_same_v<Message, SmartRoomAudioPayload::MicClaim>) {
                // Claims are dated by their arrival on this device's clock, so the clocks of the
                // participants need not agree.
                m_claims.record(sender, message.score, claimTime());
            } else if constexpr (std::is_same_v<Message, SmartRoomAudioPayload::CoLocationPing>) {
                noteRoomPing(message.coLocatedWith, sender);
            } else if constexpr (std::is_same_v<Message, SmartRoomAudioPayload::Fingerprint>) {
                judge(message.fingerprint, message.level, sender);
            } else {
                // Whatever has no branch above lands here, so a new kind of message needs its own
                // branch or it would withdraw the sender's claim.
                m_claims.withdraw(sender);
            }
        },
        payload.value);
    decide();
}

void SmartRoomAudioCoordinator::startTicker()
{
    m_isTicking = true;
    scheduleTick();
}

void SmartRoomAudioCoordinator::stopTicker()
{
    m_ticker.stop();
    m_isTicking = false;
}

void SmartRoomAudioCoordinator::scheduleTick()
{
    // Each wait is armed only after the previous tick has returned, so a slow pass delays the next
    // one rather than piling up behind it.
    m_ticker.start(tickInterval, [this] {
        tick();
        // The tick may have stopped the ticker.
        if (m_isTicking) {
            scheduleTick();
        }
    });
}

void SmartRoomAudioCoordinator::tick()
{
    if (hasPassed(m_lastDeviceStateAt, deviceStateRefresh)) {
        announceDeviceState(false);
    }
    // The first ping goes out on the first tick after something was heard, later ones at least 5 s
    // apart. Sending m_acoustic instead would pass on confirmations that rest only on another
    // device's word.
    if (!m_heard.isEmpty() && hasPassed(m_lastPingAt, pingInterval)) {
        m_lastPingAt = m_clock.now();
        publish({SmartRoomAudioPayload::CoLocationPing {sortedByCodePoint(m_heard)}}, true);
    }
    decide();
}

void SmartRoomAudioCoordinator::announceDeviceState(bool force)
{
    if (!m_preferences.enabled || !m_localIdentity || m_optedOut) {
        return;
    }
    // An unforced call within 1000 ms of the last announcement sends nothing and leaves the date
    // alone. The tick's refresh counts from that same date and sends whatever output is current by
    // then.
    if (!force && !hasPassed(m_lastDeviceStateAt, deviceStateSpacing)) {
        return;
    }
    m_lastDeviceStateAt = m_clock.now();
    publish({SmartRoomAudioPayload::DeviceState {m_localOutput}}, true);
}

void SmartRoomAudioCoordinator::publish(const SmartRoomAudioPayload &payload, bool reliable)
{
    if (onPublish) {
        onPublish(payload, reliable);
    }
}

// Never is long ago.
bool SmartRoomAudioCoordinator::hasPassed(const std::optional<Duration> &since, Duration length) const
{
    // The exact length already counts as passed: with since at 1000 ms and a length of 250 ms,
    // 1249 is too early and 1250 is enough.
    return !since || m_clock.now() - *since >= length;
}

MicClaimBook::Clock::time_point SmartRoomAudioCoordinator::claimTime() const
{
    // The claim book wants time points, so the injected clock's reading is wrapped as one. Compare
    // the result only with other values from here, as a given clock need not match the book's own.
    return MicClaimBook::Clock::time_point(std::chrono::duration_cast<MicClaimBook::Clock::duration>(m_clock.now()));
}

void SmartRoomAudioCoordinator::setMode(RoomAudioMode mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged();
    }
}

void SmartRoomAudioCoordinator::setCoLocated(const QSet<QString> &coLocated)
{
    if (coLocated != m_coLocated) {
        m_coLocated = coLocated;
        emit coLocatedChanged();
    }
}

void SmartRoomAudioCoordinator::setElection(bool isRoomAudioDevice, const std::optional<QString> &roomAudioDevice)
{
    if (isRoomAudioDevice != m_isRoomAudioDevice || roomAudioDevice != m_roomAudioDevice) {
        // Both fields are written before the one signal they share, so a slot never sees a new
        // flag beside an old identity.
        m_isRoomAudioDevice = isRoomAudioDevice;
        m_roomAudioDevice = roomAudioDevice;
        emit roomAudioDeviceChanged();
    }
}

void SmartRoomAudioCoordinator::refreshWarning()
{
    // Call this after mode, election and room are settled; a warning derived halfway would notify
    // twice.
    const std::optional<SameRoomWarning> warning = derivedWarning();
    if (warning != m_warning) {
        m_warning = warning;
        emit warningChanged();
    }
}

std::optional<SameRoomWarning> SmartRoomAudioCoordinator::derivedWarning() const
{
    switch (m_mode) {
    case RoomAudioMode::idle: return std::nullopt;
    case RoomAudioMode::highRisk:
        if (!m_isRoomAudioDevice) {
            return SameRoomWarning::audioElsewhere;
        }
        // An unknown output is treated like a loudspeaker, as in deriveMode(), so it asks for
        // headphones.
        return m_localOutput == OutputDeviceKind::headset ? SameRoomWarning::speakers : SameRoomWarning::headphones;
    case RoomAudioMode::crosstalkOnly:
        // One neighbour without acoustic evidence is enough: with B and C in the room and only B
        // in m_acoustic, C makes it assumedRoom.
        for (const QString &identity : m_coLocated) {
            if (!m_acoustic.contains(identity)) {
                return SameRoomWarning::assumedRoom;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}
