#pragma once

#include "roomaudio/AnalysisQueue.h"
#include "roomaudio/AudioFingerprint.h"
#include "roomaudio/AudioInput.h"
#include "roomaudio/RoomEars.h"
#include "roomaudio/TonePlayer.h"
#include "roomaudio/VoiceActivity.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The ears and the voice of smart room audio on this device. It keeps the
// last 3 s of the default input, measures them every 50 ms on its analysis
// queue and, while seeking, listens for other devices' identity tokens, makes
// fingerprints and plays this device's token.
//
// Threads: the caller's (start, stop and the questions), the input's (the tap,
// which touches only the buffer) and the analysis queue's (ticks and token
// bursts). The listener's lock is always taken before the buffer's.
class RoomAudioListener final : public RoomEars
{
public:
    static constexpr double bufferSeconds = 3;
    static constexpr double lowestTokenSampleRate = 40560; // twice the highest token tone
    static constexpr int tokenFftSize = 4096;
    static constexpr float tokenMinimumPeakDb = -80;
    static constexpr std::chrono::milliseconds tickInterval {50};
    static constexpr std::chrono::milliseconds firstToken {400};
    static constexpr std::chrono::milliseconds tokenStep {250};
    static constexpr int tokenPlaces = 17; // prime, so that every stride visits every place
    // An interval of fewer beats than places would fold places onto each
    // other: shorter intervals are lengthened to this one.
    static constexpr std::chrono::milliseconds shortestTokenInterval = tokenStep * tokenPlaces;
    static constexpr double burstSeconds = 0.144;
    static constexpr double burstFadeSeconds = 0.012;
    static constexpr float burstAmplitude = 0.05f;

    // On the default input and output through Qt Multimedia.
    RoomAudioListener();
    RoomAudioListener(std::unique_ptr<AudioInput> input, std::unique_ptr<TonePlayer> player,
                      std::unique_ptr<AnalysisQueue> queue);
    ~RoomAudioListener() override;

    RoomAudioListener(const RoomAudioListener &) = delete;
    RoomAudioListener &operator=(const RoomAudioListener &) = delete;

    void start(const QString &identity, const SmartRoomAudioPreferences &preferences, RoomEarsEvents events) override;
    void stop() override;
    bool isRunning() const override;
    bool canHear() const override;
    bool seeking() const override;
    void setSeeking(bool seeking) override;
    std::shared_ptr<const RollingAudio> ring() const override;
    double bestMatch(std::span<const float> theirs) const override;

    // Why the last start failed; none after a successful one.
    std::optional<QString> lastError() const;

    // The summary of frames of 512 samples every 256; none under 512 samples.
    static std::optional<AudioFingerprint::Features> fingerprint(std::span<const float> samples, double sampleRate);

    // Devices that start listening at once would sound their bursts together
    // for the whole call, each drowning the other in every microphone that
    // hears both. So bursts keep to a beat of tokenStep, longer than a burst
    // and the window that decodes it, from firstToken on, and each interval
    // of beats holds one burst, on a beat the token picks anew every interval:
    // it starts on one of tokenPlaces beats and hops on by its own stride.
    // Two devices that start at once therefore sound together in at most one
    // of every tokenPlaces intervals; never, when only their starts differ;
    // in every interval only when their tokens pick start and stride alike.
    // An interval under shortestTokenInterval counts as that one.
    static bool playsTokenOnBeat(int token, std::int64_t beat, std::chrono::milliseconds interval);

    // One identity burst: the tones summed with linear fades, mono.
    static std::vector<float> tokenBurst(std::span<const double> tones, double sampleRate);

private:
    struct State
    {
        std::shared_ptr<RollingAudio> ring;
        VoiceActivity voice;
        QString identity;
        int ownToken = 0;
        // Beats of the token timer since the listener started.
        std::int64_t tokenBeats = 0;
        SmartRoomAudioPreferences preferences;
        std::optional<RoomEarsEvents> events;
        bool playerAttached = false;
        std::vector<AnalysisQueue::TimerId> timers;
        std::optional<AnalysisQueue::Clock::time_point> lastFingerprintAt; // none: never
        bool seeking = true;
        bool isRunning = false;
        std::optional<QString> lastError;
        // The failure last written to the log, until a start succeeds.
        std::optional<QString> lastLoggedFailure;
    };

    void stayShut(const QString &reason);
    void detachTonePlayer();
    void startTimers(double sampleRate, const SmartRoomAudioPreferences &preferences);
    void tick(double sampleRate);
    void decodeToken(const RollingAudio &ring, double sampleRate, int ownToken, const RoomEarsEvents &events);
    void makeFingerprint(const RollingAudio &ring, double sampleRate, const SmartRoomAudioPreferences &preferences,
                         const RoomEarsEvents &events);
    void emitToken(std::chrono::milliseconds interval);

    const std::unique_ptr<AudioInput> m_input;
    const std::unique_ptr<TonePlayer> m_player;
    const std::unique_ptr<AnalysisQueue> m_queue;
    mutable std::mutex m_lock;
    State m_state;
};
