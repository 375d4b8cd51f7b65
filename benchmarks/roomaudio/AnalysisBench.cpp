#include "roomaudio/AudioFingerprint.h"
#include "roomaudio/BenchSignals.h"
#include "roomaudio/FFT.h"
#include "roomaudio/ListenerDoubles.h"
#include "roomaudio/RollingAudio.h"
#include "roomaudio/RoomAudioListener.h"
#include "roomaudio/UltrasonicToken.h"
#include "roomaudio/VoiceActivity.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

// The analysis the listener runs on its queue every 50 ms, stage by stage and
// as one tick.

namespace {

using BenchSignals::sampleRate;

constexpr int tokenFftSize = 4096;
constexpr double tickSeconds = 0.05;
// A fingerprint every 2.5 s: one tick in fifty makes one.
constexpr int ticksPerFingerprint = 50;

// Room sound with another device's identity burst in it, so decoding finds a token.
std::vector<float> soundWithBurst(std::size_t count)
{
    std::vector<float> sound = BenchSignals::roomSound(count);
    const auto tones = UltrasonicToken::tones(QStringLiteral("participant-42"));
    const auto burstLength = std::min(count, std::size_t(0.144 * sampleRate));
    for (std::size_t j = 0; j < burstLength; ++j) {
        const double t = double(j) / sampleRate;
        double sum = 0;
        for (const double tone : tones) {
            sum += std::sin(2 * std::numbers::pi * tone * t);
        }
        sound[count - burstLength + j] += float(sum / 4) * 0.05f;
    }
    return sound;
}

std::optional<int> decodeToken(std::span<const float> newest, std::span<const float> window)
{
    const std::vector<float> spectrum = FFT::cache().instance(tokenFftSize).decibels(newest, window);
    return UltrasonicToken::decode(spectrum, sampleRate, tokenFftSize, -80);
}

void fingerprint(benchmark::State &state)
{
    const std::vector<float> sound = BenchSignals::roomSound(std::size_t(double(state.range(0)) / 1000 * sampleRate));
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioFingerprint::encode(*RoomAudioListener::fingerprint(sound, sampleRate)));
    }
}

void tokenDecoding(benchmark::State &state)
{
    const std::vector<float> sound = soundWithBurst(tokenFftSize);
    const std::vector<float> window = BenchSignals::hann(tokenFftSize);
    if (!decodeToken(sound, window)) {
        state.SkipWithError("the burst did not decode");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeToken(sound, window));
    }
}

// One tick as the listener runs it while seeking: level and voice activity
// over the newest 0.05 s, token decoding over the newest 4096 samples, and on
// every fiftieth tick a fingerprint of the newest 0.5 s with its level.
void analysisTick(benchmark::State &state)
{
    RollingAudio ring(sampleRate, 3);
    ring.append(soundWithBurst(std::size_t(3 * sampleRate)));
    const std::vector<float> window = BenchSignals::hann(tokenFftSize);
    VoiceActivity voice;
    int tick = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double level = RollingAudio::levelDbFs(ring.range(0, tickSeconds));
        voice.update(level, VoiceActivity::Clock::now());
        benchmark::DoNotOptimize(voice.isSpeaking());

        benchmark::DoNotOptimize(decodeToken(ring.range(0, tokenFftSize / sampleRate), window));

        if (++tick % ticksPerFingerprint == 0) {
            const std::vector<float> newest = ring.range(0, 0.5);
            benchmark::DoNotOptimize(AudioFingerprint::encode(*RoomAudioListener::fingerprint(newest, sampleRate)));
            benchmark::DoNotOptimize(RollingAudio::levelDbFs(ring.range(0, 0.5)));
        }
    }
    // Share of one core: time per tick over the 50 ms between ticks.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["core_percent"] = 100 * elapsed.count() / double(state.iterations()) / tickSeconds;
}

// The listener's whole tick while seeking, on its own code: 50 ms of input
// delivered in buffers of 1024 frames through the tap into the ring, then
// the analysis tick on the queue, with a fingerprint every fiftieth tick and
// the token timer's bursts every 8 s.
void listenerTick(benchmark::State &state)
{
    // Its log line goes to a folder of the benchmark's own, not the user's.
    static QTemporaryDir logHome;
    qputenv("XDG_STATE_HOME", logHome.path().toUtf8());

    auto input = std::make_unique<FakeAudioInput>(AudioInput::Format {sampleRate, 1});
    auto queue = std::make_unique<ManualAnalysisQueue>();
    FakeAudioInput &microphone = *input;
    ManualAnalysisQueue &analysis = *queue;
    RoomAudioListener listener(std::move(input), std::make_unique<RecordingTonePlayer>(), std::move(queue));
    int heard = 0;
    RoomEarsEvents events;
    events.onTokenHeard = [&](int) { ++heard; };
    listener.start(QStringLiteral("a1"), {}, std::move(events));

    const std::vector<float> sound = soundWithBurst(std::size_t(3 * sampleRate));
    const auto framesPerTick = std::size_t(tickSeconds * sampleRate);
    std::size_t position = 0;
    std::size_t due = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (due += framesPerTick; due >= AudioInput::framesPerBuffer; due -= AudioInput::framesPerBuffer) {
            if (position + AudioInput::framesPerBuffer > sound.size()) {
                position = 0;
            }
            microphone.deliver(std::span(sound).subspan(position, AudioInput::framesPerBuffer));
            position += AudioInput::framesPerBuffer;
        }
        analysis.advance(std::chrono::milliseconds(50));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["core_percent"] = 100 * elapsed.count() / double(state.iterations()) / tickSeconds;
    if (heard == 0) {
        state.SkipWithError("the burst in the input was never heard");
    }
}

} // namespace

BENCHMARK(fingerprint)->Name("Fingerprint")->ArgName("ms")->Arg(500)->Arg(2500)->Unit(benchmark::kMicrosecond);
BENCHMARK(tokenDecoding)->Name("TokenDecoding/4096")->Unit(benchmark::kMicrosecond);
// Whole multiples of fifty ticks, so the fingerprint's share is exact.
BENCHMARK(analysisTick)->Name("AnalysisTick/48kHz")->Iterations(5000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(listenerTick)->Name("ListenerTick/48kHz")->Iterations(5000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
