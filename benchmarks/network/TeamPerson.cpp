/*
 * Runs one person of a call as a process steered by lines on standard input. The first usable line
 * makes the CallParty and starts joining; the lines after it are commands. Frames are counted on
 * the threads that deliver them, while commands and reports run on the event loop, and a mutex
 * guards the counts they share. Answers go to standard output one line at a time. The window and
 * the counters both use the party's room, so they have to go before the party does.
 */
#include "TeamPerson.h"

#include <gst/gst.h>

#include "BubbleFieldWindow.h"
#include "CallParty.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const QSize kCameraSize {640, 360};

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output into a pipe is buffered in blocks; without the flush a reader waiting for
    // "joined" would not see it in time.
    std::fflush(stdout);
}

// What a person receives of each other person's camera, counted on the
// threads that decode it.
class ReceivedCameras
{
public:
    // Holds the room by reference, so the room has to outlive this object.
    explicit ReceivedCameras(MediaRoom &room)
        : m_room(room)
    {
        // A camera received again comes as a new object under the same sid.
        QObject::connect(&room, &MediaRoom::trackSubscribed, &m_context,
                         [this](const QString &identity, const QString &sid) { watch(identity, sid); });
    }

    void restart()
    {
        const QMutexLocker locker(&m_mutex);
        // Clears the counts but keeps the identities, so a sender who falls silent after the mark
        // is still reported, with 0 frames.
        for (Counts &counts : m_counts) {
            counts = {};
        }
    }

    // Counts those with at least one frame, not those merely subscribed. After restart it begins
    // again at 0.
    int senders() const
    {
        const QMutexLocker locker(&m_mutex);
        int sending = 0;
        for (const Counts &counts : m_counts) {
            sending += counts.frames > 0 ? 1 : 0;
        }
        return sending;
    }

    QJsonObject report() const
    {
        // Held over the whole walk, so a sender's figures agree: the counts by size add up to its
        // frames, such as 280 of 320x180 and 20 of 640x360 for 300.
        const QMutexLocker locker(&m_mutex);
        QJsonObject bySender;
        for (auto counts = m_counts.cbegin(); counts != m_counts.cend(); ++counts) {
            QJsonObject sizes;
            for (auto size = counts->sizes.cbegin(); size != counts->sizes.cend(); ++size) {
                sizes.insert(size.key(), size.value());
            }
            bySender.insert(counts.key(), QJsonObject {{"frames", counts->frames}, {"sizes", sizes}});
        }
        return bySender;
    }

private:
    struct Counts
    {
        int frames = 0;
        QHash<QString, int> sizes;
    };

    void watch(const QString &identity, const QString &sid)
    {
        const QPointer<MediaVideoTrack> track = m_room.videoTrack(sid);
        if (!track || track->source() != MediaTrackSource::camera) {
            return;
        }
        {
            const QMutexLocker locker(&m_mutex);
            // Enters the sender with zero counts, so a camera that is subscribed but never
            // delivers a frame still shows in the report.
            m_counts[identity];
        }
        QObject::connect(
            track, &MediaVideoTrack::frameRendered, &m_context,
            [this, identity](const QImage &frame) {
                // The direct connection runs this on the thread that emits the frame instead of
                // queueing it for the event loop, hence the lock. A camera that comes again adds
                // to the same identity's counts.
                const QMutexLocker locker(&m_mutex);
                Counts &counts = m_counts[identity];
                ++counts.frames;
                ++counts.sizes[QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())];
            },
            Qt::DirectConnection);
    }

    MediaRoom &m_room;
    QObject m_context; // disconnects the counting when this goes
    mutable QMutex m_mutex;
    QHash<QString, Counts> m_counts; // by the sender's identity
};

struct Joining
{
    QString url;
    QString token;
    int people = 2;
    int tone = 440;
};

// Input that is no JSON object yields empty url and token, which the caller refuses; people and
// tone fall back to their defaults when absent or not numbers.
Joining joiningFrom(const QByteArray &line)
{
    const QJsonObject given = QJsonDocument::fromJson(line).object();
    return {given.value("url").toString(), given.value("token").toString(), given.value("people").toInt(2),
            given.value("tone").toInt(440)};
}

// Standard input's lines as they come, without blocking the event loop; an
// empty optional once it has closed.
class InputLines : public QObject
{
    Q_OBJECT

public:
    InputLines() { connect(&m_notifier, &QSocketNotifier::activated, this, &InputLines::readSome); }

signals:
    void line(const QByteArray &text);
    void closed();

private:
    void readSome()
    {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            // A closed input stays readable, so an enabled notifier would fire again and again.
            // End of input (0) and a read error (-1) are treated alike.
            m_notifier.setEnabled(false);
            emit closed();
            return;
        }
        m_pending.append(chunk, count);
        // A chunk may hold several lines or part of one: "mark\nsto" emits "mark" and keeps "sto"
        // until its newline comes.
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray text = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            emit line(text);
        }
    }

    QSocketNotifier m_notifier {STDIN_FILENO, QSocketNotifier::Read};
    QByteArray m_pending;
};

// The window comes once the own camera is published, which it shows.
QCoro::Task<> joinAndDraw(CallParty &party, Joining joining, std::unique_ptr<BubbleFieldWindow> &window)
{
    // The caller goes on while this waits. The joining data is therefore a copy of the coroutine's
    // own, whereas party and window are references that have to stay valid until it is done.
    co_await party.join(joining.url, joining.token, kCameraSize);
    window = std::make_unique<BubbleFieldWindow>(party.room(), joining.people);
    say("joined");
}

} // namespace

int runTeamPerson(int argc, char **argv)
{
    gst_init(&argc, &argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before QGuiApplication is made, which picks its platform then. A platform
        // already given in the environment is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    Joining joining;
    std::unique_ptr<CallParty> party;
    std::unique_ptr<ReceivedCameras> received;
    std::unique_ptr<BubbleFieldWindow> window;
    bool isPlaying = false;
    QElapsedTimer sinceMark;
    int drawnAtMark = 0;

    const auto join = [&](const QByteArray &line) {
        joining = joiningFrom(line);
        if (joining.url.isEmpty() || joining.token.isEmpty()) {
            std::fprintf(stderr, "team person: the first line names no url and token\n");
            app.exit(2);
            return;
        }
        party = std::make_unique<CallParty>(QString(), joining.tone);
        // Made before joining starts, so that it is already connected when the first track is
        // subscribed.
        received = std::make_unique<ReceivedCameras>(party->room());
        QObject::connect(party.get(), &CallParty::frameReceived, &app, [&] {
            // The person itself is not among the senders: a call of six needs five. The flag keeps
            // "playing" from being said twice, even after a mark sets the counts back to 0.
            if (!isPlaying && window && received->senders() >= joining.people - 1) {
                isPlaying = true;
                say("playing");
            }
        });
        joinAndDraw(*party, joining, window);
    };
    const auto obey = [&](const QByteArray &command) {
        if (command == "mark" && received) {
            received->restart();
            // The window's count runs on, so its value is remembered here and subtracted at the
            // stop: 1000 at the mark and 1900 at the end make 900 drawn.
            drawnAtMark = window ? window->framesDrawn() : 0;
            sinceMark.start();
        } else if (command.startsWith("picture ") && window) {
            // 8 is the length of "picture " with its space; the rest of the line is the path.
            window->savePicture(QString::fromUtf8(command.mid(8)));
        } else if (command == "stop") {
            // Without an earlier mark the seconds are 0 and the frames count from the beginning.
            const QJsonObject report {{"senders", received ? received->report() : QJsonObject()},
                                      {"seconds", sinceMark.isValid() ? double(sinceMark.elapsed()) / 1000.0 : 0.0},
                                      {"drawn", window ? window->framesDrawn() - drawnAtMark : 0}};
            say(QJsonDocument(report).toJson(QJsonDocument::Compact));
            app.quit();
        }
    };
    InputLines input;
    QObject::connect(&input, &InputLines::line, &app, [&](const QByteArray &text) {
        // The party exists once a line with url and token has come; from then on each line is a
        // command.
        if (!party) {
            join(text);
        } else {
            obey(text);
        }
    });
    // The benchmark went: nobody is left to report to.
    QObject::connect(&input, &InputLines::closed, &app, &QCoreApplication::quit);
    // 2 after a refused first line, 0 after a stop or a closed input.
    const int status = app.exec();
    window.reset();
    received.reset();
    party.reset();
    return status;
}

#include "TeamPerson.moc"
