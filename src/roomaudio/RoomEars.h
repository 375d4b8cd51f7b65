#pragma once

#include "roomaudio/RollingAudio.h"
#include "workspace/SmartRoomAudioPreferences.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>

// What the listener reports during one run. Each is called on the listener's
// analysis queue, never on the main thread, and outside its lock: the receiver
// moves the work to its own thread.
struct RoomEarsEvents
{
    // Every analysis tick, changed or not.
    std::function<void(bool speaking, double levelDbFs)> onVoiceActivity;
    // Another device's identity token (0 … 4095) was heard.
    std::function<void(int token)> onTokenHeard;
    // A fingerprint of the newest 0.5 s and that audio's level (minus infinity
    // when silent).
    std::function<void(const QString &fingerprint, double levelDbFs)> onFingerprint;
};

// The microphone analysis smart room audio asks for: voice activity, other
// devices' identity tokens and fingerprints, and this device's own token.
class RoomEars
{
public:
    virtual ~RoomEars() = default;

    // (Re)starts with a fresh buffer; failure shows only as isRunning() false.
    virtual void start(const QString &identity, const SmartRoomAudioPreferences &preferences, RoomEarsEvents events)
        = 0;
    // Safe in any state; once it returns no callback runs. Not from a callback.
    virtual void stop() = 0;

    virtual bool isRunning() const = 0;
    // Running, with at least one second of audio captured.
    virtual bool canHear() const = 0;

    // Whether tokens are decoded and played and fingerprints made.
    virtual bool seeking() const = 0;
    virtual void setSeeking(bool seeking) = 0;

    // The buffer of the current run, none while stopped.
    virtual std::shared_ptr<const RollingAudio> ring() const = 0;

    // The best correlation, 0 … 1, of another device's fingerprint values with
    // 0.5 s windows of the last 2.5 s of own audio; 0 when nothing compares.
    virtual double bestMatch(std::span<const float> theirs) const = 0;
};
