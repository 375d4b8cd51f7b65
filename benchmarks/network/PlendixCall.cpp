// The benchmarked call by Plendix's engine: two LiveKit rooms in this
// process, each playing what it receives into a file at the pace it plays
// (the test speaker's place), read back 5 ms at a time as it grows.
#include "BenchedCall.h"
#include "CallParty.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/MediaServerDouble.h"
#include "support/SignallingRelay.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

const QSize kCameraSize(640, 360);
// The two people's microphones: a tone each, as Plendix's test microphone sends.
constexpr int kTones[] = {440, 554};
const char *const kNames[] = {"alice", "bob"};
// Below this root mean square (full scale 1) a window of sound is silence.
constexpr double kAudible = 0.01;
constexpr qint64 kBytesPerMillisecond = LocalMedia::kSampleRate / 1000 * 2;
constexpr qint64 kWindowBytes = kWindowMilliseconds * kBytesPerMillisecond;
constexpr auto kListenEvery = std::chrono::milliseconds(20);

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

const char *stateName(MediaConnectionState state)
{
    switch (state) {
    case MediaConnectionState::disconnected: return "disconnected";
    case MediaConnectionState::connecting: return "connecting";
    case MediaConnectionState::connected: return "connected";
    case MediaConnectionState::reconnecting: return "reconnecting";
    }
    return "?";
}

// What a party's speaker wrote to its file (16-bit mono at 48 kHz, written
// as it is played), read as it grows: each whole window is stamped with
// when it was played, counted back from the file's end, which is now.
class SpeakerTap
{
public:
    explicit SpeakerTap(const QString &path)
        : m_file(path)
    {
    }

    void read(QList<QPair<qint64, bool>> &windows)
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return; // the speaker has not begun yet
        }
        const qint64 at = now();
        m_pending += m_file.readAll();
        const qint64 end = m_file.pos();
        qint64 offset = end - m_pending.size();
        qsizetype used = 0;
        for (; m_pending.size() - used >= kWindowBytes; used += kWindowBytes, offset += kWindowBytes) {
            const auto *samples = reinterpret_cast<const qint16 *>(m_pending.constData() + used);
            double sum = 0;
            for (qint64 i = 0; i < kWindowBytes / 2; ++i) {
                sum += double(samples[i]) * samples[i];
            }
            const double rms = std::sqrt(sum / double(kWindowBytes / 2)) / 32768.0;
            windows.append({at - (end - offset) / kBytesPerMillisecond, rms > kAudible});
        }
        m_pending.remove(0, used);
    }

private:
    QFile m_file;
    QByteArray m_pending;
};

class PlendixCall : public BenchedCall
{
public:
    bool open(MediaServerDouble &server, const QList<QSslCertificate> &turnAuthority) override
    {
        m_relay = std::make_unique<SignallingRelay>(server.url());
        const QString address = qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS");
        for (int i = 0; i < 2; ++i) {
            const QString recording = m_recordings.filePath(QString::fromLatin1(kNames[i]) + QStringLiteral(".raw"));
            m_parties[i] = std::make_unique<CallParty>(
                QStringLiteral("filesink location=%1 sync=true buffer-mode=unbuffered").arg(recording), kTones[i]);
            m_parties[i]->room().pinMediaTo(address);
            m_parties[i]->room().trustTurnAuthorities(turnAuthority);
            m_taps[i] = std::make_unique<SpeakerTap>(recording);
            m_tokens[i] = server.control(QStringLiteral("/token"), {{"identity", kNames[i]}, {"room", "office"}})
                              .value("token")
                              .toString();
            if (m_tokens[i].isEmpty()) {
                std::fprintf(stderr, "plendix: the double gave no token\n");
                return false;
            }
        }
        QObject::connect(&m_listening, &QTimer::timeout, [this] { listen(); });
        return true;
    }

    qint64 join() override
    {
        m_listening.start(kListenEvery);
        const qint64 joinedAt = now();
        for (int i = 0; i < 2; ++i) {
            // What the room went through, for the log: a call that never
            // started or came back is explained there.
            QObject::connect(&m_parties[i]->room(), &MediaRoom::connectionStateChanged,
                             [name = kNames[i], joinedAt](MediaConnectionState state) {
                                 std::fprintf(stderr, "plendix: %s %s at %lld ms\n", name, stateName(state),
                                              static_cast<long long>(now() - joinedAt));
                             });
            // A join that fails is the call's own outcome: it never starts.
            [](CallParty &party, QString url, QString token, const char *name, qint64 joinedAt,
               std::optional<GaveUp> &gaveUp) -> QCoro::Task<> {
                try {
                    co_await party.join(url, token, kCameraSize);
                    std::fprintf(stderr, "plendix: %s joined and published at %lld ms\n", name,
                                 static_cast<long long>(now() - joinedAt));
                } catch (const MediaRoomError &error) {
                    std::fprintf(stderr, "plendix: %s could not join: %s\n", name, qPrintable(error.message()));
                    // What the call window tells the user of this kind.
                    gaveUp = GaveUp {now(),
                                     error.kind() == MediaRoomError::Kind::blocked
                                         ? QStringLiteral("the network blocks calls")
                                         : error.message()};
                }
            }(*m_parties[i], m_relay->url().toString(), m_tokens[i], kNames[i], joinedAt, m_gaveUp[i]);
            m_played[i].joinedAt = joinedAt;
        }
        return joinedAt;
    }

    bool playing() override
    {
        for (int i = 0; i < 2; ++i) {
            if (m_parties[i]->framesReceived() == 0 || !m_heardAny[i]) {
                return false;
            }
        }
        return true;
    }

    std::optional<GaveUp> gaveUp() override
    {
        if (!m_gaveUp[0] || !m_gaveUp[1]) {
            return std::nullopt;
        }
        return m_gaveUp[0]->at >= m_gaveUp[1]->at ? m_gaveUp[0] : m_gaveUp[1];
    }

    std::optional<std::array<PlayedMedia, 2>> finish() override
    {
        listen();
        m_listening.stop();
        for (int i = 0; i < 2; ++i) {
            m_played[i].frames = m_parties[i]->frameTimes();
            m_played[i].widths = m_parties[i]->frameWidths();
            std::fprintf(stderr, "plendix: %s decoded %d frames and %s\n", kNames[i],
                         static_cast<int>(m_parties[i]->framesReceived()),
                         m_heardAny[i] ? "heard the other" : "heard nothing");
        }
        return m_played;
    }

private:
    void listen()
    {
        for (int i = 0; i < 2; ++i) {
            const qsizetype before = m_played[i].windows.size();
            m_taps[i]->read(m_played[i].windows);
            for (qsizetype w = before; w < m_played[i].windows.size() && !m_heardAny[i]; ++w) {
                m_heardAny[i] = m_played[i].windows.at(w).second;
            }
            const LiveKitMediaRoom::ReceivedSound sound = m_parties[i]->room().receivedSound();
            m_played[i].soundCounts.append({now(), sound.samples, sound.concealedSamples});
        }
    }

    QTemporaryDir m_recordings;
    std::unique_ptr<SignallingRelay> m_relay;
    std::array<std::unique_ptr<CallParty>, 2> m_parties;
    std::array<std::unique_ptr<SpeakerTap>, 2> m_taps;
    std::array<QString, 2> m_tokens;
    std::array<PlayedMedia, 2> m_played;
    std::array<bool, 2> m_heardAny {};
    std::array<std::optional<GaveUp>, 2> m_gaveUp;
    QTimer m_listening;
};

} // namespace

std::unique_ptr<BenchedCall> BenchedCall::plendix()
{
    return std::make_unique<PlendixCall>();
}
