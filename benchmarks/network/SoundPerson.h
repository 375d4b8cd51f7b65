#pragma once

// One Plendix person of busy_sound_bench's call, as a process of its own
// (busy_sound_bench --person), as every person on a real desktop is and as
// each browser of the SDK's call is: people in one process share what no
// two desktops share (GStreamer's PulseAudio sinks all wait on one
// connection thread and its lock), and a hold-up of one is heard by both.
//
// Lines on its standard input and output:
//   in  {"url", "token", "speaker", "microphone", "capture"}: joins with
//       the given GStreamer launch lines for its speaker and microphone;
//   out "hearing" once it hears the other person;
//   in  "mark": counts from here, keeping what its microphone captures;
//   out "marked";
//   in  "report": writes what the microphone captured since the mark to the
//       "capture" file (16-bit mono at 48 kHz);
//   out {"concealedMs", "lateMs", "dryMs", "continuedMs"} since the mark.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>

#include <chrono>
#include <optional>

int runSoundPerson(int argc, char **argv);

// A person's process, seen from the benchmark.
class SoundPersonProcess
{
public:
    SoundPersonProcess() = default;
    SoundPersonProcess(const SoundPersonProcess &) = delete;
    SoundPersonProcess &operator=(const SoundPersonProcess &) = delete;
    ~SoundPersonProcess();

    bool start(const QJsonObject &joining);
    void send(const QByteArray &command);
    // Whether it has said the word, reading what it said so far.
    bool hasSaid(const QByteArray &word);
    // The next line it says that is a JSON object.
    std::optional<QJsonObject> report(std::chrono::milliseconds patience);

private:
    QProcess m_process;
    QList<QByteArray> m_said;
};
