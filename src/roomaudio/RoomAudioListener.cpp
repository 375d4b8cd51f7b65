#include "roomaudio/RoomAudioListener.h"

#include "foundation/Log.h"
#include "roomaudio/FFT.h"
#include "roomaudio/QtAudioInput.h"
#include "roomaudio/QtTonePlayer.h"
#include "roomaudio/ThreadAnalysisQueue.h"
#include "roomaudio/UltrasonicToken.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using std::chrono::milliseconds;

constexpr double kTickSeconds = 0.05;
constexpr double kFingerprintSeconds = 0.5;
constexpr double kMatchSeconds = 2.5;
constexpr double kMatchStepSeconds = 0.25;
constexpr int kMatchWindows = 9;
constexpr std::size_t kFrameStep = AudioFingerprint::frameLength / 2;
// Intervals from the preferences are held to this so that no value the
// service sends can overflow the clock's arithmetic.
constexpr milliseconds kLongestInterval {24 * 60 * 60 * 1000};

const std::vector<float> &decodeHann()
{
    static const std::vector<float> window = [] {
        std::vector<float> values(RoomAudioListener::tokenFftSize);
        for (std::size_t j = 0; j < values.size(); ++j) {
            values[j] = 0.5f * (1.0f - std::cos(6.283185f * float(j) / float(values.size() - 1)));
        }
        return values;
    }();
    return window;
}

milliseconds boundedInterval(qint64 ms, milliseconds shortest)
{
    return std::clamp(milliseconds(ms), shortest, kLongestInterval);
}

// Runs on the input's thread: a channel mix and one locked append, nothing more.
void appendMono(RollingAudio &ring, std::span<const float> interleaved, int channelCount)
{
    if (channelCount < 1 || interleaved.size() < std::size_t(channelCount)) {
        return;
    }
    if (channelCount == 1) {
        ring.append(interleaved);
        return;
    }
    std::vector<float> mono(interleaved.size() / std::size_t(channelCount));
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channelCount; ++channel) {
            sum += interleaved[frame * std::size_t(channelCount) + std::size_t(channel)];
        }
        mono[frame] = sum / float(channelCount);
    }
    ring.append(mono);
}

} // namespace

RoomAudioListener::RoomAudioListener()
    : RoomAudioListener(std::make_unique<QtAudioInput>(), std::make_unique<QtTonePlayer>(),
                        std::make_unique<ThreadAnalysisQueue>())
{
}

RoomAudioListener::RoomAudioListener(std::unique_ptr<AudioInput> input, std::unique_ptr<TonePlayer> player,
                                     std::unique_ptr<AnalysisQueue> queue)
    : m_input(std::move(input))
    , m_player(std::move(player))
    , m_queue(std::move(queue))
{
}

RoomAudioListener::~RoomAudioListener()
{
    stop();
}

void RoomAudioListener::start(const QString &identity, const SmartRoomAudioPreferences &preferences,
                              RoomEarsEvents events)
{
    stop();
    const AudioInput::Format format = m_input->format();
    const double sampleRate = format.sampleRate;
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || format.channelCount < 1) {
        stayShut(QStringLiteral("no input device"));
        return;
    }

    const auto ring = std::make_shared<RollingAudio>(sampleRate, bufferSeconds);
    {
        std::lock_guard guard(m_lock);
        m_state.identity = identity;
        m_state.ownToken = UltrasonicToken::token(identity);
        m_state.preferences = preferences;
        m_state.events = std::move(events);
        m_state.ring = ring;
    }
    // The tap holds the buffer of this run, not the listener: a buffer
    // delivered after stop() lands in a buffer nobody reads any more.
    const auto failure = m_input->start(
        [ring](std::span<const float> interleaved, int channelCount) { appendMono(*ring, interleaved, channelCount); });
    if (failure) {
        m_input->stop();
        {
            std::lock_guard guard(m_lock);
            m_state.ring.reset();
            m_state.events.reset();
        }
        stayShut(*failure);
        return;
    }
    // Only ears that hear need a voice: the tone output opens after the input.
    if (preferences.ultrasonicEnabled && sampleRate >= lowestTokenSampleRate && m_player->attach(sampleRate)) {
        std::lock_guard guard(m_lock);
        m_state.playerAttached = true;
    }
    {
        std::lock_guard guard(m_lock);
        m_state.isRunning = true;
        m_state.lastError.reset();
        m_state.lastLoggedFailure.reset();
    }
    Log::write(Log::Category::audio, QStringLiteral("ears open at %1 Hz").arg(qint64(sampleRate)));
    startTimers(sampleRate, preferences);
}

// A start that keeps failing for the same reason says so once.
void RoomAudioListener::stayShut(const QString &reason)
{
    bool isNews = false;
    {
        std::lock_guard guard(m_lock);
        m_state.lastError = reason;
        isNews = m_state.lastLoggedFailure != reason;
        m_state.lastLoggedFailure = reason;
    }
    if (isNews) {
        Log::write(Log::Category::audio, QStringLiteral("ears stayed shut, ") + reason);
    }
}

void RoomAudioListener::stop()
{
    std::vector<AnalysisQueue::TimerId> timers;
    {
        std::lock_guard guard(m_lock);
        timers.swap(m_state.timers);
    }
    for (const auto timer : timers) {
        m_queue->cancel(timer);
    }
    // After this no tick or burst is running, and none will start.
    m_queue->drain();

    bool wasRunning = false;
    {
        std::lock_guard guard(m_lock);
        wasRunning = m_state.isRunning;
    }
    if (wasRunning) {
        m_input->stop();
    }
    detachTonePlayer();

    std::lock_guard guard(m_lock);
    m_state.ring.reset();
    m_state.voice = VoiceActivity {};
    m_state.events.reset();
    m_state.lastFingerprintAt.reset();
    m_state.tokenBeats = 0;
    m_state.isRunning = false;
}

bool RoomAudioListener::isRunning() const
{
    std::lock_guard guard(m_lock);
    return m_state.isRunning;
}

bool RoomAudioListener::canHear() const
{
    std::lock_guard guard(m_lock);
    return m_state.isRunning && m_state.ring && m_state.ring->written() >= std::int64_t(m_state.ring->sampleRate());
}

bool RoomAudioListener::seeking() const
{
    std::lock_guard guard(m_lock);
    return m_state.seeking;
}

void RoomAudioListener::setSeeking(bool seeking)
{
    std::lock_guard guard(m_lock);
    m_state.seeking = seeking;
}

std::shared_ptr<const RollingAudio> RoomAudioListener::ring() const
{
    std::lock_guard guard(m_lock);
    return m_state.ring;
}

std::optional<QString> RoomAudioListener::lastError() const
{
    std::lock_guard guard(m_lock);
    return m_state.lastError;
}

double RoomAudioListener::bestMatch(std::span<const float> theirs) const
{
    const auto ring = this->ring();
    if (!ring) {
        return 0;
    }
    const RollingAudio::Snapshot snapshot = ring->snapshot(kMatchSeconds);
    double best = 0;
    for (int step = 0; step < kMatchWindows; ++step) {
        const double newer = kMatchStepSeconds * step;
        const auto ours = fingerprint(snapshot.range(newer, newer + kFingerprintSeconds), snapshot.sampleRate);
        if (ours) {
            best = std::max(best, AudioFingerprint::correlate(*ours, theirs));
        }
    }
    return best;
}

std::optional<AudioFingerprint::Features> RoomAudioListener::fingerprint(std::span<const float> samples,
                                                                         double sampleRate)
{
    if (samples.size() < std::size_t(AudioFingerprint::frameLength)) {
        return std::nullopt;
    }
    std::vector<AudioFingerprint::Features> frames;
    for (std::size_t start = 0; start + AudioFingerprint::frameLength <= samples.size(); start += kFrameStep) {
        frames.push_back(AudioFingerprint::frame(samples.subspan(start, AudioFingerprint::frameLength), sampleRate));
    }
    return AudioFingerprint::summarise(frames);
}

bool RoomAudioListener::playsTokenOnBeat(int token, std::int64_t beat, milliseconds interval)
{
    static_assert(double(tokenStep.count()) / 1000 > burstSeconds + tokenFftSize / lowestTokenSampleRate,
                  "bursts a beat apart must not meet in one decoding window");
    const std::int64_t beatsPerInterval = std::max(interval, shortestTokenInterval) / tokenStep;
    const std::int64_t start = token % tokenPlaces;
    const std::int64_t stride = 1 + (token / tokenPlaces) % (tokenPlaces - 1);
    return beat % beatsPerInterval == (start + beat / beatsPerInterval * stride) % tokenPlaces;
}

std::vector<float> RoomAudioListener::tokenBurst(std::span<const double> tones, double sampleRate)
{
    if (tones.empty() || !(sampleRate > 0) || !std::isfinite(sampleRate)) {
        return {};
    }
    std::vector<float> samples(std::size_t(burstSeconds * sampleRate));
    for (std::size_t j = 0; j < samples.size(); ++j) {
        const double t = double(j) / sampleRate;
        double envelope = 1;
        if (t < burstFadeSeconds) {
            envelope = t / burstFadeSeconds;
        } else if (t > burstSeconds - burstFadeSeconds) {
            envelope = std::max((burstSeconds - t) / burstFadeSeconds, 0.0);
        }
        double sum = 0;
        for (const double tone : tones) {
            sum += std::sin(2 * std::numbers::pi * tone * t);
        }
        samples[j] = float(sum / double(tones.size()) * envelope) * burstAmplitude;
    }
    return samples;
}

void RoomAudioListener::detachTonePlayer()
{
    bool attached = false;
    {
        std::lock_guard guard(m_lock);
        attached = std::exchange(m_state.playerAttached, false);
    }
    if (attached) {
        m_player->detach();
    }
}

void RoomAudioListener::startTimers(double sampleRate, const SmartRoomAudioPreferences &preferences)
{
    // Handlers may capture the listener itself: stop(), which the destructor
    // runs, cancels them and waits for a running one before anything goes.
    std::vector<AnalysisQueue::TimerId> timers {
        m_queue->addTimer(tickInterval, tickInterval, [this, sampleRate] { tick(sampleRate); })};
    bool playerAttached = false;
    {
        std::lock_guard guard(m_lock);
        playerAttached = m_state.playerAttached;
    }
    if (preferences.ultrasonicEnabled && playerAttached) {
        const milliseconds interval = boundedInterval(preferences.tokenBroadcastIntervalMs, shortestTokenInterval);
        timers.push_back(m_queue->addTimer(firstToken, tokenStep, [this, interval] { emitToken(interval); }));
    }
    std::lock_guard guard(m_lock);
    m_state.timers = std::move(timers);
}

void RoomAudioListener::tick(double sampleRate)
{
    std::shared_ptr<RollingAudio> ring;
    SmartRoomAudioPreferences preferences;
    RoomEarsEvents events;
    bool seeking = false;
    int ownToken = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_state.ring || !m_state.events) {
            return;
        }
        ring = m_state.ring;
        preferences = m_state.preferences;
        events = *m_state.events;
        seeking = m_state.seeking;
        ownToken = m_state.ownToken;
    }

    const double level = RollingAudio::levelDbFs(ring->range(0, kTickSeconds));
    const auto now = m_queue->now();
    bool speaking = false;
    {
        std::lock_guard guard(m_lock);
        m_state.voice.update(level, now);
        speaking = m_state.voice.isSpeaking();
    }
    if (events.onVoiceActivity) {
        events.onVoiceActivity(speaking, level);
    }
    if (!seeking) {
        return;
    }
    if (preferences.ultrasonicEnabled && sampleRate >= lowestTokenSampleRate) {
        decodeToken(*ring, sampleRate, ownToken, events);
    }
    if (preferences.fingerprintEnabled) {
        makeFingerprint(*ring, sampleRate, preferences, events);
    }
}

void RoomAudioListener::decodeToken(const RollingAudio &ring, double sampleRate, int ownToken,
                                    const RoomEarsEvents &events)
{
    // Half a sample more than the transform needs, so that rounding in the
    // age arithmetic cannot leave it one sample short.
    const std::vector<float> newest = ring.range(0, (tokenFftSize + 0.5) / sampleRate);
    if (newest.size() < std::size_t(tokenFftSize)) {
        return;
    }
    const std::vector<float> spectrum
        = FFT::cache().instance(tokenFftSize).decibels(std::span(newest).last(tokenFftSize), decodeHann());
    const auto token = UltrasonicToken::decode(spectrum, sampleRate, tokenFftSize, tokenMinimumPeakDb);
    if (token && *token != ownToken && events.onTokenHeard) {
        events.onTokenHeard(*token);
    }
}

void RoomAudioListener::makeFingerprint(const RollingAudio &ring, double sampleRate,
                                        const SmartRoomAudioPreferences &preferences, const RoomEarsEvents &events)
{
    const milliseconds interval = boundedInterval(preferences.fingerprintIntervalMs, milliseconds(0));
    const auto now = m_queue->now();
    {
        std::lock_guard guard(m_lock);
        if (m_state.lastFingerprintAt && now - *m_state.lastFingerprintAt < interval) {
            return;
        }
        m_state.lastFingerprintAt = now;
    }
    const auto features = fingerprint(ring.range(0, kFingerprintSeconds), sampleRate);
    if (!features) {
        return;
    }
    const QString text = AudioFingerprint::encode(*features);
    const double level = RollingAudio::levelDbFs(ring.range(0, kFingerprintSeconds));
    if (events.onFingerprint) {
        events.onFingerprint(text, level);
    }
}

void RoomAudioListener::emitToken(milliseconds interval)
{
    QString identity;
    {
        std::lock_guard guard(m_lock);
        const std::int64_t beat = m_state.tokenBeats++;
        if (!m_state.seeking || !m_state.playerAttached || !m_state.isRunning
            || !playsTokenOnBeat(m_state.ownToken, beat, interval)) {
            return;
        }
        identity = m_state.identity;
    }
    const auto tones = UltrasonicToken::tones(identity);
    std::vector<float> burst = tokenBurst(tones, m_player->sampleRate());
    if (!burst.empty()) {
        m_player->play(std::move(burst));
    }
}
