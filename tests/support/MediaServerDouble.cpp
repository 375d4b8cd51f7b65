/*
 * Runs the media server double as a child process, learns its two addresses from one line of its
 * output, then talks to its control port over HTTP. `start` passes the keys through the
 * environment and fills both URLs, so `control`, `query` and `participantState` need a successful
 * start first. All three go through `request`, which blocks its caller in a nested event loop and
 * turns every failure into an empty object.
 */
#include "support/MediaServerDouble.h"

#include "support/EndsWithTheTest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <array>
#include <csignal>
#include <sys/types.h>
#include <utility>

namespace {

constexpr std::chrono::seconds kControlAnswer(10);
constexpr QLatin1String kControlSecretVariable("PLENDIX_MEDIA_CONTROL_SECRET");
// Applies to each of the two waits in `stop`, which can therefore block for up to 20 seconds.
constexpr std::chrono::seconds kStopGrace(10);

// Eight 32-bit words make 32 bytes, or 64 hex digits. Hex keeps the secret plain ASCII, so neither
// the environment nor the Latin-1 request header alters it.
QString freshSecret()
{
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex());
}

} // namespace

// The secrets exist from construction on, so `apiSecret` and `helperEnvironment` work before
// `start`; the URLs stay empty until then.
MediaServerDouble::MediaServerDouble()
    : m_apiKey(QStringLiteral("test-key"))
    , m_apiSecret(freshSecret())
    , m_controlSecret(freshSecret())
{
}

MediaServerDouble::~MediaServerDouble()
{
    stop();
}

bool MediaServerDouble::start(const QStringList &extraArguments, std::chrono::milliseconds timeout)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLENDIX_MEDIA_API_KEY"), m_apiKey);
    environment.insert(QStringLiteral("PLENDIX_MEDIA_API_SECRET"), m_apiSecret);
    environment.insert(kControlSecretVariable, m_controlSecret);
    m_process.setProcessEnvironment(environment);
    endWithTheTest(m_process);
    // Only standard error is forwarded: standard output must stay readable here, since the
    // listening line arrives on it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Across tests/mediaserver/impaired-network the double runs on its own side
    // of the veth pair; nsenter execs it, so its process id stays the double's.
    const QString address
        = environment.value(QStringLiteral("PLENDIX_MEDIA_DOUBLE_ADDRESS"), QStringLiteral("127.0.0.1"));
    const QString networkNamespace = environment.value(QStringLiteral("PLENDIX_MEDIA_DOUBLE_NETNS"));
    QString program = QStringLiteral(PLENDIX_MEDIA_DOUBLE_PROGRAM);
    QStringList arguments
        = QStringList {QStringLiteral("--lifetime"), QStringLiteral("600"), QStringLiteral("--address"), address};
    // Behind the impaired network's firewall only these ports get through.
    for (const auto &[variable, option] : {std::pair {"PLENDIX_MEDIA_DOUBLE_PORT", "--port"},
                                           std::pair {"PLENDIX_MEDIA_DOUBLE_CONTROL_PORT", "--control-port"}}) {
        // An unset variable and an empty one both leave the option out; a value of 7000 in the
        // first adds "--port 7000".
        if (const QString port = environment.value(QString::fromLatin1(variable)); !port.isEmpty()) {
            arguments << QString::fromLatin1(option) << port;
        }
    }
    arguments += extraArguments;
    if (!networkNamespace.isEmpty()) {
        // Wrapping comes after the last argument is added, and takes `program` before the next
        // line replaces it: "nsenter --net=NAMESPACE PROGRAM --lifetime 600 ...".
        arguments = QStringList {QStringLiteral("--net=") + networkNamespace, program} + arguments;
        program = QStringLiteral("nsenter");
    }
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(static_cast<int>(timeout.count()))) {
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral("^media server double listening on (ws://[0-9.]+:\\d+) control (http://[0-9.]+:\\d+)$"));
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // Lines already buffered are looked for first, as `waitForReadyRead` waits for new data
        // only. When it fails, the loop's condition tells whether time ran out or the process
        // ended.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            continue;
        }
        while (m_process.canReadLine()) {
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_process.readLine()).trimmed());
            if (match.hasMatch()) {
                m_url = QUrl(match.captured(1));
                m_controlUrl = QUrl(match.captured(2));
                return true;
            }
        }
    }
    // Reached on a timeout or an early exit; a double that runs but never reported its addresses
    // must not stay behind.
    stop();
    return false;
}

void MediaServerDouble::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    const qint64 pid = m_process.processId();
    // A process id of 0 would send the signal to the test's whole process group.
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    // SIGTERM lets the double end in order; SIGKILL follows only when the grace has passed. The
    // waits also reap the child.
    if (!m_process.waitForFinished(static_cast<int>(std::chrono::milliseconds(kStopGrace).count()))) {
        m_process.kill();
        m_process.waitForFinished(static_cast<int>(std::chrono::milliseconds(kStopGrace).count()));
    }
}

QProcessEnvironment MediaServerDouble::helperEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kControlSecretVariable, m_controlSecret);
    return environment;
}

// The command is a path resolved against the control URL, such as "/guest".
QJsonObject MediaServerDouble::control(const QString &command, const QJsonObject &body)
{
    return request(command, "POST", body);
}

QJsonObject MediaServerDouble::query(const QString &path)
{
    return request(path, "GET", {});
}

// Fetches the whole state on each call and returns the first match, so an identity present in two
// rooms gives the earlier room's entry. A failed query looks the same as an unknown participant.
QJsonObject MediaServerDouble::participantState(const QString &identity)
{
    for (const QJsonValue room : query(QStringLiteral("/state")).value(QStringLiteral("rooms")).toArray()) {
        for (const QJsonValue participant : room.toObject().value(QStringLiteral("participants")).toArray()) {
            if (participant.toObject().value(QStringLiteral("identity")).toString() == identity) {
                return participant.toObject();
            }
        }
    }
    return {};
}

QJsonObject MediaServerDouble::request(const QString &path, const QByteArray &method, const QJsonObject &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(m_controlUrl.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_controlSecret.toLatin1());
    // This limit ends a transfer that stalls; the timer below bounds the whole wait, even while
    // bytes still trickle in.
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kControlAnswer).count()));
    QNetworkReply *reply = method == "POST" ? network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact))
                                            : network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kControlAnswer, &loop, &QEventLoop::quit);
    // Other events of this thread are handled during the wait, so a test's own slots and timers
    // can run before the answer is back.
    loop.exec();
    // An HTTP error status counts as a failure, and a body that is not a JSON object gives an
    // empty object too.
    const QJsonObject answer = reply->isFinished() && reply->error() == QNetworkReply::NoError
        ? QJsonDocument::fromJson(reply->readAll()).object()
        : QJsonObject();
    // Ends a request the timer gave up on. The body has to be read before this, because aborting
    // closes the reply.
    reply->abort();
    reply->deleteLater();
    return answer;
}
