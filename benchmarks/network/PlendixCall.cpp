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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const QSize kCameraSize(640, 360);
// Each person's microphone: a tone of their own, as Plendix's test microphone
// sends; bob's is the browsers' tone, so that in a mixed call alice's differs
// from the browser's too.
int toneOf(const QString &person)
{
    return person == QLatin1String("alice") ? 554 : 440;
}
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
    PlendixCall(const QStringList &people, bool sendsRed)
        : m_people(people.size())
    {
        m_options.audioPublishing.redundantAudioData = sendsRed;
        for (qsizetype i = 0; i < people.size(); ++i) {
            m_people[i].name = people.at(i);
        }
    }

    bool open(MediaServerDouble &server, const QList<QSslCertificate> &turnAuthority) override
    {
        m_relay = std::make_unique<SignallingRelay>(server.url());
        const QString address = qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS");
        for (Person &person : m_people) {
            const QString recording = m_recordings.filePath(person.name + QStringLiteral(".raw"));
            person.party = std::make_unique<CallParty>(
                QStringLiteral("filesink location=%1 sync=true buffer-mode=unbuffered").arg(recording),
                toneOf(person.name), QString(), m_options);
            person.party->room().pinMediaTo(address);
            person.party->room().trustTurnAuthorities(turnAuthority);
            person.tap = std::make_unique<SpeakerTap>(recording);
            person.token = server.control(QStringLiteral("/token"), {{"identity", person.name}, {"room", "office"}})
                               .value("token")
                               .toString();
            if (person.token.isEmpty()) {
                std::fprintf(stderr, "plendix: the double gave no token\n");
                return false;
            }
        }
        QObject::connect(&m_listening, &QTimer::timeout, [this] { listen(); });
        return true;
    }

    void join(qint64 at) override
    {
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, at - now())), [this] { joinNow(); });
    }

    bool playing() override
    {
        return std::all_of(m_people.cbegin(), m_people.cend(),
                           [](const Person &person) { return person.party->framesReceived() > 0 && person.heardAny; });
    }

    std::optional<GaveUp> gaveUp() override
    {
        std::optional<GaveUp> last;
        for (const Person &person : m_people) {
            if (!person.gaveUp) {
                return std::nullopt;
            }
            if (!last || person.gaveUp->at >= last->at) {
                last = person.gaveUp;
            }
        }
        return last;
    }

    std::optional<QHash<QString, PlayedMedia>> finish() override
    {
        listen();
        m_listening.stop();
        QHash<QString, PlayedMedia> played;
        for (Person &person : m_people) {
            person.played.frames = person.party->frameTimes();
            person.played.widths = person.party->frameWidths();
            std::fprintf(stderr, "plendix: %s decoded %d frames and %s\n", qPrintable(person.name),
                         static_cast<int>(person.party->framesReceived()),
                         person.heardAny ? "heard the other" : "heard nothing");
            played.insert(person.name, person.played);
        }
        return played;
    }

private:
    struct Person
    {
        QString name;
        std::unique_ptr<CallParty> party;
        std::unique_ptr<SpeakerTap> tap;
        QString token;
        PlayedMedia played;
        bool heardAny = false;
        std::optional<GaveUp> gaveUp;
    };

    void joinNow()
    {
        m_listening.start(kListenEvery);
        const qint64 joinedAt = now();
        for (Person &person : m_people) {
            // What the room went through, for the log: a call that never
            // started or came back is explained there.
            QObject::connect(&person.party->room(), &MediaRoom::connectionStateChanged,
                             [name = person.name, joinedAt](MediaConnectionState state) {
                                 std::fprintf(stderr, "plendix: %s %s at %lld ms\n", qPrintable(name), stateName(state),
                                              static_cast<long long>(now() - joinedAt));
                             });
            // A join that fails is the call's own outcome: it never starts.
            [](CallParty &party, QString url, QString token, QString name, qint64 joinedAt,
               std::optional<GaveUp> &gaveUp) -> QCoro::Task<> {
                try {
                    co_await party.join(url, token, kCameraSize);
                    std::fprintf(stderr, "plendix: %s joined and published at %lld ms\n", qPrintable(name),
                                 static_cast<long long>(now() - joinedAt));
                } catch (const MediaRoomError &error) {
                    std::fprintf(stderr, "plendix: %s could not join: %s\n", qPrintable(name),
                                 qPrintable(error.message()));
                    // What the call window tells the user of this kind.
                    gaveUp = GaveUp {now(),
                                     error.kind() == MediaRoomError::Kind::blocked
                                         ? QStringLiteral("the network blocks calls")
                                         : error.message()};
                }
            }(*person.party, m_relay->url().toString(), person.token, person.name, joinedAt, person.gaveUp);
            person.played.joinedAt = joinedAt;
        }
    }

    void listen()
    {
        for (Person &person : m_people) {
            const qsizetype before = person.played.windows.size();
            person.tap->read(person.played.windows);
            for (qsizetype w = before; w < person.played.windows.size() && !person.heardAny; ++w) {
                person.heardAny = person.played.windows.at(w).second;
            }
            const LiveKitMediaRoom::ReceivedSound sound = person.party->room().receivedSound();
            person.played.soundCounts.append({now(), sound.samples, sound.concealedSamples});
        }
    }

    QTemporaryDir m_recordings;
    std::unique_ptr<SignallingRelay> m_relay;
    std::vector<Person> m_people;
    QTimer m_listening;
    MediaRoomOptions m_options;
};

} // namespace

std::unique_ptr<BenchedCall> BenchedCall::plendix(const QStringList &people, bool sendsRed)
{
    return std::make_unique<PlendixCall>(people, sendsRed);
}
