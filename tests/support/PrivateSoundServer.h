#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

// A PulseAudio server of a test's own, standing in for one computer's sound:
// a loudspeaker (a null sink, "speaker") and a microphone that hears whatever
// reaches the air of its room (the sink "air", through a remapped monitor).
// It runs in a runtime folder of its own, as no system instance, without
// D-Bus, and is stopped by its process id when the object goes: no test
// touches the user's sound.
class PrivateSoundServer
{
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    // Whether the machine has the sound server program.
    static bool isInstalled();

    // How clients hand the server their sound: through its socket, which the
    // server's main thread reads; or, as a desktop's server takes it, in
    // memory shared with each client, read by the real-time thread that
    // plays it, so that a busy computer holding up the main thread does not
    // leave the loudspeaker without sound.
    enum class Transfer { socket, sharedMemory };

    // Starts the server and waits, at most `timeout`, until it answers.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30), Transfer transfer = Transfer::socket);
    void stop();

    // What a client names to reach this server and nothing else.
    QString address() const;
    // The environment of a program whose sound is this computer's.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;

    // Puts this computer's loudspeaker in the other's room: from now on the
    // other's microphone hears it.
    bool playInto(const PrivateSoundServer &other);

    // Someone in this computer's room starts to speak, near its microphone:
    // a steady tone into the room's air, far above the threshold of speech,
    // until they fall silent. People in one call speak at different pitches,
    // or each echo canceller takes the other's tone for the echo of its own.
    bool startSpeaking(int hertz = 440);
    bool fallSilent();

    // The server's own messages, for a test that failed.
    QString log() const { return QString::fromUtf8(m_log); }

private:
    bool command(const QStringList &arguments) const;
    // What the command printed, when it succeeded.
    std::optional<QByteArray> answer(const QStringList &arguments) const;

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_log;
    // The module that plays the voice while someone speaks.
    std::optional<QString> m_voice;
};
