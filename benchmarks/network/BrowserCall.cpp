// The benchmarked call by LiveKit's JavaScript SDK: two headless Chromiums
// driven by browser/run-call.mjs, which reports what each page recorded
// (browser/call.js says what and how).
#include "BenchedCall.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslKey>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// What the engine sends a 640×360 camera at; the SDK is held to the same.
constexpr int kCameraBitrate = 345'600;

// A page's record: decoded frames come as running counts, each frame taken
// at the moment the count was seen to pass it.
PlayedMedia playedFrom(const QJsonObject &record)
{
    PlayedMedia played;
    played.joinedAt = qint64(record.value("joinedAt").toDouble());
    double decoded = 0;
    for (const QJsonValue &sample : record.value("video").toArray()) {
        const QJsonArray values = sample.toArray();
        for (; decoded < values.at(1).toDouble(); ++decoded) {
            played.frames.append(qint64(values.at(0).toDouble()));
        }
        if (values.at(2).toInt() > 0) {
            played.widths.append({qint64(values.at(0).toDouble()), values.at(2).toInt()});
        }
    }
    for (const QJsonValue &window : record.value("windows").toArray()) {
        played.windows.append({qint64(window.toArray().at(0).toDouble()), window.toArray().at(1).toInt() == 1});
    }
    for (const QJsonValue &sample : record.value("sound").toArray()) {
        const QJsonArray values = sample.toArray();
        played.soundCounts.append(
            {qint64(values.at(0).toDouble()), qint64(values.at(1).toDouble()), qint64(values.at(2).toDouble())});
    }
    return played;
}

class BrowserCall : public BenchedCall
{
public:
    ~BrowserCall() override
    {
        if (m_browsers.state() != QProcess::NotRunning) {
            m_browsers.kill();
            m_browsers.waitForFinished();
        }
    }

    bool open(MediaServerDouble &server, const QList<QSslCertificate> &turnAuthority) override
    {
        const QString folder = QStringLiteral(PLENDIX_BROWSER_CALL_DIR);
        m_browsers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_browsers.setProcessEnvironment(server.helperEnvironment());
        QStringList arguments {folder + QStringLiteral("/run-call.mjs"),
                               QStringLiteral("--url"),
                               server.url().toString(),
                               QStringLiteral("--control"),
                               server.controlUrl().toString(),
                               QStringLiteral("--bitrate"),
                               QString::number(kCameraBitrate),
                               QStringLiteral("--tone"),
                               folder + QStringLiteral("/tone.wav")};
        // Chromium takes a certificate whose chain holds a key it is given as
        // trusted (its own flag, for its temporary profile alone): the
        // authority's key, as the base64 of its public key's SHA-256.
        for (const QSslCertificate &certificate : turnAuthority) {
            arguments << QStringLiteral("--trust-key")
                      << QString::fromLatin1(
                             QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256)
                                 .toBase64());
        }
        m_browsers.start(QStringLiteral("node"), arguments);
        if (readLine(120s) != "open") {
            std::fprintf(stderr, "livekit-js: the browsers did not open\n");
            return false;
        }
        return true;
    }

    qint64 join() override
    {
        m_browsers.write("join\n");
        const QByteArray joining = readLine(30s);
        return joining.startsWith("joining ") ? joining.mid(8).toLongLong() : QDateTime::currentMSecsSinceEpoch();
    }

    bool playing() override
    {
        readProgress();
        return m_playing;
    }

    std::optional<GaveUp> gaveUp() override
    {
        readProgress();
        return m_gaveUp;
    }

    std::optional<std::array<PlayedMedia, 2>> finish() override
    {
        m_browsers.write("stop\n");
        QByteArray line;
        do {
            line = readLine(60s);
        } while (line == "playing" || line.startsWith("gave-up "));
        const QJsonObject records = QJsonDocument::fromJson(line).object();
        m_browsers.waitForFinished(30000);
        if (!records.contains("alice") || !records.contains("bob")) {
            return std::nullopt;
        }
        return std::array {playedFrom(records.value("alice").toObject()), playedFrom(records.value("bob").toObject())};
    }

private:
    // "playing", or "gave-up MOMENT WHAT" once both pages failed to join.
    void readProgress()
    {
        while (!m_playing && !m_gaveUp && m_browsers.canReadLine()) {
            const QByteArray line = m_browsers.readLine().trimmed();
            m_playing = line == "playing";
            if (line.startsWith("gave-up ")) {
                const QList<QByteArray> words = line.split(' ');
                m_gaveUp = GaveUp {words.value(1).toLongLong(), QString::fromUtf8(line.mid(9 + words.value(1).size()))};
            }
        }
    }

    QByteArray readLine(std::chrono::milliseconds patience)
    {
        runUntil([this] { return m_browsers.canReadLine() || m_browsers.state() == QProcess::NotRunning; }, patience);
        return m_browsers.canReadLine() ? m_browsers.readLine().trimmed() : QByteArray();
    }

    QProcess m_browsers;
    bool m_playing = false;
    std::optional<GaveUp> m_gaveUp;
};

} // namespace

std::unique_ptr<BenchedCall> BenchedCall::livekitJs()
{
    return std::make_unique<BrowserCall>();
}
